#pragma once

// What a report prints, read back: the texts of a page from the painting itself, with where they
// stand and in which font, and the pages of a PDF file.

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace ore::report {
class ReportRun;
}

namespace ore::test {

struct PrintedText {
    QString text;
    QPointF at;  // points from the page's top left (the text's base line)
    bool bold = false;
};

// The texts of one page of a run, in painting order.
QList<PrintedText> printedTexts(const ore::report::ReportRun& run, int page);
// The page's texts grouped into lines (same base line), each line's pieces joined by " | ".
QStringList printedLines(const ore::report::ReportRun& run, int page);
// Every page's lines, in page order.
QList<QStringList> printedPages(const ore::report::ReportRun& run);

// The number of pages of a complete PDF file; -1 when it is not one.
int pdfPageCount(const QString& path);
// The text of a PDF file as pdftotext reads it (what a search or a copy finds); "" when unreadable.
QString pdfText(const QString& path);
// Writes a file, making its folder; false when it could not.
bool writeFile(const QString& path, const QByteArray& content);

}  // namespace ore::test
