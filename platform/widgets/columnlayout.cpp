/*
 * Turns a header's column order and widths into one line of text and back. headerLayout walks the
 * visual positions and writes each column's escaped key; applyHeaderLayout splits the line,
 * matches each key without regard to case, moves that column into place and then sets its width.
 */
#include "columnlayout.h"

#include <QHeaderView>
#include <QStringList>

namespace ore::widgets {

namespace {

// The separators of the line may appear in a title.
QString escaped(QString key) {
    // The percent sign goes first, or it would escape again those added for the separators: "A:5%"
    // becomes "A%3A5%25".
    key.replace(u'%', QLatin1String("%25"));
    key.replace(u':', QLatin1String("%3A"));
    key.replace(u';', QLatin1String("%3B"));
    return key;
}

QString unescaped(QString key) {
    key.replace(QLatin1String("%3B"), QLatin1String(";"));
    key.replace(QLatin1String("%3A"), QLatin1String(":"));
    // Comes last, so that a stored "%253A" gives back "%3A" and not a colon.
    key.replace(QLatin1String("%25"), QLatin1String("%"));
    return key;
}

}  // namespace

QString headerLayout(const QHeaderView& header, const std::function<QString(int)>& key,
                     const std::function<bool(int)>& keepWidth) {
    QStringList parts;
    for (int v = 0; v < header.count(); ++v) {
        const int logical = header.logicalIndex(v);
        QString part = escaped(key(logical));
        if (!header.isSectionHidden(logical) && (!keepWidth || keepWidth(logical)))
            part += u':' + QString::number(header.sectionSize(logical));
        parts << part;
    }
    return parts.join(u';');
}

void applyHeaderLayout(QHeaderView& header, const QString& layout, const std::function<QString(int)>& key,
                       const std::function<void(int, int)>& setWidth) {
    int place = 0;
    for (const QString& part : layout.split(u';', Qt::SkipEmptyParts)) {
        const QString name = unescaped(part.section(u':', 0, 0));
        int logical = -1;
        for (int c = 0; c < header.count() && logical < 0; ++c)
            if (key(c).compare(name, Qt::CaseInsensitive) == 0) logical = c;
        if (logical < 0) continue;
        // place grows only for names found, so an unknown one leaves no gap. A hidden column is
        // moved too, but keeps its width.
        header.moveSection(header.visualIndex(logical), place++);
        bool ok = false;
        const int width = part.section(u':', 1, 1).toInt(&ok);
        if (!ok || width <= 0 || header.isSectionHidden(logical)) continue;
        if (setWidth)
            setWidth(logical, width);
        else
            header.resizeSection(logical, width);
    }
}

}  // namespace ore::widgets
