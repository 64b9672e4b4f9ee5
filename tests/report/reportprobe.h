#pragma once

// What a report prints, read back: the texts of a page from the painting itself, with where they
// stand and in which font, and the pages of a PDF file.

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace ore::host {
class ReportRun;
}

namespace ore::test {

struct PrintedText {
    QString text;
    QPointF at;  // points from the page's top left (the text's base line)
    bool bold = false;
};

// The texts of one page of a run, in painting order.
QList<PrintedText> printedTexts(const ore::host::ReportRun& run, int page);
// The page's texts grouped into lines (same base line), each line's pieces joined by " | ".
QStringList printedLines(const ore::host::ReportRun& run, int page);
// Every page's lines, in page order.
QList<QStringList> printedPages(const ore::host::ReportRun& run);

// The number of pages of a complete PDF file; -1 when it is not one.
int pdfPageCount(const QString& path);
// Writes a file, making its folder; false when it could not.
bool writeFile(const QString& path, const QByteArray& content);

}  // namespace ore::test
