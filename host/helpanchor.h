#pragma once

#include <QString>

namespace ore::host {

// The anchor name of a heading in the help pages, as the pages are written at build time and as the
// screens ask for their section: "3. O filtro" is "3-o-filtro", "Parâmetros" is "parametros". Letters
// lose their accents, so that the name reads the same in any browser's address bar.
inline QString helpAnchor(const QString& heading) {
    QString out;
    for (QChar c : heading.normalized(QString::NormalizationForm_D).toLower()) {
        if (c.category() == QChar::Mark_NonSpacing) continue;
        if (c.isLetterOrNumber() || c == u'_' || c == u'-')
            out += c;
        else if (c.isSpace())
            out += u'-';
    }
    return out;
}

}  // namespace ore::host
