// ore-helpgen: writes the user guide's Markdown pages as the HTML pages of the program's help.
//
//   ore-helpgen OUTDIR NAME=PAGE.md...
//
// Each page becomes OUTDIR/NAME.html, Qt's own rendering of the Markdown, with an anchor on every
// heading (host/helpanchor.h) and the pictures it shows copied beside it. A picture the page names
// but the folder lacks fails the run, so a guide with a broken picture never ships.

#include <host/helpanchor.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <cstdio>

namespace {

// Wider pictures are shown smaller: the help window is about as wide as a screen of the module.
constexpr int kMaxPictureWidth = 860;

bool fail(const QString& text) {
    std::fprintf(stderr, "ore-helpgen: %s\n", qPrintable(text));
    return false;
}

// Heading texts repeat across a page ("Visualização" twice, say); the later ones get "-1", "-2" as
// GitHub numbers them, so a link written against the Markdown lands at the same place.
void anchorHeadings(QTextDocument& doc) {
    QHash<QString, int> seen;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (b.blockFormat().headingLevel() == 0 || b.text().trimmed().isEmpty()) continue;
        const QString base = ore::host::helpAnchor(b.text().trimmed());
        const int n = seen[base]++;
        const QString name = n ? QStringLiteral("%1-%2").arg(base).arg(n) : base;
        QTextCursor c(b);
        c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
        QTextCharFormat f;
        f.setAnchor(true);
        f.setAnchorNames({name});
        c.mergeCharFormat(f);
    }
}

void drawTables(QTextDocument& doc) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextTable* t = QTextCursor(b).currentTable();
        if (!t) continue;
        QTextTableFormat f = t->format();
        if (f.border() == 1 && f.borderCollapse()) continue;
        f.setBorder(1);
        f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        f.setBorderBrush(QColor(170, 170, 170));
        f.setBorderCollapse(true);
        f.setCellSpacing(0);
        f.setCellPadding(4);
        t->setFormat(f);
    }
}

// Copies the pictures to OUTDIR under the names the page uses and bounds their shown width.
bool placePictures(QTextDocument& doc, const QDir& from, const QDir& to) {
    bool ok = true;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.charFormat().isImageFormat()) continue;
            QTextImageFormat img = frag.charFormat().toImageFormat();
            const QString name = img.name();
            if (QDir::isAbsolutePath(name) || name.contains(QLatin1String(".."))) {
                ok = fail(QStringLiteral("figura fora da pasta do guia: %1").arg(name));
                continue;
            }
            const QString source = from.filePath(name);
            const QImage picture(source);
            if (picture.isNull()) {
                ok = fail(QStringLiteral("figura não encontrada: %1").arg(source));
                continue;
            }
            const QString target = to.filePath(name);
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile::remove(target);
            if (!QFile::copy(source, target)) {
                ok = fail(QStringLiteral("não foi possível copiar %1").arg(source));
                continue;
            }
            if (picture.width() > kMaxPictureWidth) {
                img.setWidth(kMaxPictureWidth);
                img.setHeight(double(picture.height()) * kMaxPictureWidth / picture.width());
                QTextCursor c(&doc);
                c.setPosition(frag.position());
                c.setPosition(frag.position() + frag.length(), QTextCursor::KeepAnchor);
                c.setCharFormat(img);
            }
        }
    }
    return ok;
}

// Qt quotes every family name; a quoted generic family is a font of that name to a browser.
QString unquoteGenericFamilies(QString html) {
    for (const char* family : {"sans-serif", "monospace"})
        html.replace(QStringLiteral("'%1'").arg(QLatin1String(family)), QLatin1String(family));
    return html;
}

bool writePage(const QString& name, const QString& markdownPath, const QDir& out) {
    QFile in(markdownPath);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("não foi possível ler %1").arg(markdownPath));
    QTextDocument doc;
    QFont font(QStringLiteral("sans-serif"));
    font.setPointSize(10);
    doc.setDefaultFont(font);
    doc.setMarkdown(QString::fromUtf8(in.readAll()), QTextDocument::MarkdownDialectGitHub);
    const QTextBlock first = doc.firstBlock();
    if (first.isValid()) doc.setMetaInformation(QTextDocument::DocumentTitle, first.text().trimmed());
    anchorHeadings(doc);
    drawTables(doc);
    if (!placePictures(doc, QFileInfo(markdownPath).absoluteDir(), out)) return false;

    QSaveFile file(out.filePath(name + QStringLiteral(".html")));
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("não foi possível gravar %1").arg(file.fileName()));
    file.write(unquoteGenericFamilies(doc.toHtml()).toUtf8());
    if (!file.commit()) return fail(QStringLiteral("não foi possível gravar %1").arg(file.fileName()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "uso: ore-helpgen PASTA NOME=PAGINA.md...\n");
        return 2;
    }
    const QDir out(args.first());
    if (!QDir().mkpath(out.absolutePath())) {
        fail(QStringLiteral("não foi possível criar %1").arg(out.absolutePath()));
        return 1;
    }
    // Pictures of an earlier run that no page names any more must not ship.
    QDir(out.filePath(QStringLiteral("images"))).removeRecursively();
    bool ok = true;
    for (const QString& arg : args.mid(1)) {
        const qsizetype eq = arg.indexOf(u'=');
        if (eq <= 0) {
            ok = fail(QStringLiteral("argumento sem NOME=: %1").arg(arg));
            continue;
        }
        ok = writePage(arg.left(eq), arg.mid(eq + 1), out) && ok;
    }
    return ok ? 0 : 1;
}
