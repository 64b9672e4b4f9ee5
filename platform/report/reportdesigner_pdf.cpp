/*
 * Writes the pages of a report run to a PDF file and settles where that file goes. An export asks
 * the host for a name, completes and checks it in pdfDestination, then goes through writeAndTell
 * to writePdf, while printToPdf reaches writePdf directly with its caller's path. There the pages
 * are painted through a QPdfWriter into a PdfFile, a device that remembers the first write error,
 * and only its commit gives the result its final name. Failures in writePdf leave as exceptions;
 * pdfDestination reports its own through the host.
 */
#include "reportdesigner.h"

#include "reportdesigner_p.h"

#include <data/errors.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace ore::report {

namespace {

// The system's reason for a failed file operation, in the user's words.
QString systemReason(int e) {
    // The phrases have no capital and no full stop because writePdf sets them after the colon of
    // its own sentence.
    switch (e) {
        case ENOSPC:
            return QStringLiteral("não há espaço livre no disco");
        case EDQUOT:
            return QStringLiteral("a cota de disco do usuário se esgotou");
        case EACCES:
        case EPERM:
            return QStringLiteral("não há permissão para gravar nessa pasta");
        case EROFS:
            return QStringLiteral("o disco é somente para leitura");
        case ENOENT:
            return QStringLiteral("a pasta não existe");
        case ENOTDIR:
            return QStringLiteral("uma parte do caminho não é uma pasta");
        case EISDIR:
            return QStringLiteral("o destino é uma pasta");
        case EFBIG:
            return QStringLiteral("o arquivo ficou maior do que o disco permite");
        case ENAMETOOLONG:
            return QStringLiteral("o nome do arquivo é longo demais");
        case EIO:
            return QStringLiteral("erro de leitura ou gravação no disco");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("há arquivos abertos demais");
        default:
            return QStringLiteral("erro %1 do sistema").arg(e);
    }
}

// The PDF goes to a temporary file beside its destination and takes the destination's name only
// once every byte is on the disk, so a failed run leaves neither a broken file nor a lost old one.
// Every write is checked: the PDF writer itself does not look at what writing answered.
class PdfFile : public QIODevice {
public:
    // Cleans up when the run did not commit. A successful commit resets both members, so nothing
    // is closed or deleted then.
    ~PdfFile() override {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_temp.isEmpty()) ::unlink(QFile::encodeName(m_temp).constData());
    }

    // The temporary file lies in the destination's own folder because rename cannot cross file
    // systems. For vendas.pdf the pattern is .vendas.pdf.XXXXXX, and mkstemp replaces the six X in
    // name itself.
    bool create(const QString& target, QString& why) {
        const QFileInfo fi(target);
        QByteArray name = QFile::encodeName(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() +
                                            QStringLiteral(".XXXXXX"));
        m_fd = ::mkstemp(name.data());
        if (m_fd < 0) {
            why = systemReason(errno);
            return false;
        }
        // Set only after mkstemp has succeeded, so the destructor cannot unlink a file that this
        // object did not create.
        m_temp = QFile::decodeName(name);
        m_target = fi.absoluteFilePath();
        ::fchmod(m_fd, 0644 & ~currentUmask());
        return QIODevice::open(QIODevice::WriteOnly);
    }

    // The data is synced and the descriptor closed before the rename, so only a complete file
    // replaces the old one. An earlier write error skips the sync and the rename but not the
    // close, and it stays the error that is reported.
    bool commit(QString& why) {
        QIODevice::close();
        if (m_error == 0 && ::fsync(m_fd) != 0) m_error = errno;
        if (::close(m_fd) != 0 && m_error == 0) m_error = errno;
        // Forgotten even if close reported an error: the number may soon belong to another file,
        // which the destructor must not close.
        m_fd = -1;
        if (m_error == 0 &&
            ::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_target).constData()) != 0)
            m_error = errno;
        if (m_error != 0) {
            why = systemReason(m_error);
            return false;
        }
        m_temp.clear();
        return true;
    }

    int error() const { return m_error; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // One write may take fewer bytes than offered: if 4096 of 10000 are taken, the loop goes on at
    // offset 4096 with 5904 left. After a real failure later calls are refused, so m_error keeps
    // the first cause.
    qint64 writeData(const char* data, qint64 len) override {
        if (m_error != 0) return -1;
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::write(m_fd, data + done, size_t(len - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                m_error = errno;
                return -1;
            }
            done += n;
        }
        return len;
    }

private:
    // The mask can only be read by setting it, so the old value is put back at once. create needs
    // it because mkstemp makes the file private to its owner; with a mask of 027 the PDF ends up
    // as 0640.
    static mode_t currentUmask() {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }

    int m_fd = -1;
    int m_error = 0;
    QString m_temp;
    QString m_target;
};

}  // namespace

// --- PDF files ------------------------------------------------------------------------------

void TReportDesignerDialog::writePdf(const ReportRun& run, const QString& pdfPath, int first, int last) {
    const QString path = QFileInfo(pdfPath).absoluteFilePath();
    // Hides the free fail() in this method and throws ore::Error instead. The two-argument arg()
    // fills both places in one pass, so a %2 inside the path stays as it is.
    auto fail = [&path](const QString& why) {
        throw ore::Error(
            QStringLiteral("Não foi possível gravar o arquivo PDF %1: %2.").arg(nativePath(path), why));
    };
    const QFileInfo fi(path);
    if (fi.exists() && !fi.isFile())
        fail(QStringLiteral("o destino não é um arquivo comum; escolha outro nome"));
    if (!QFileInfo(fi.absolutePath()).isDir())
        fail(QFileInfo::exists(fi.absolutePath()) ? systemReason(ENOTDIR) : systemReason(ENOENT));
    pageRange(run, first, last);

    // Declared before the writer and the painter so that it outlives them on every way out,
    // exceptions included.
    PdfFile file;
    QString why;
    if (!file.create(path, why)) fail(why);
    {
        // The block ends the writer before commit, so nothing can still write to the file when it
        // is synced and renamed.
        QPdfWriter writer(&file);
        writer.setResolution(600);
        // No page margins here, because the painter has to start at the corner of the paper.
        writer.setPageLayout(QPageLayout(
            QPageSize(QPageSize::A4), run.layout().landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
            QMarginsF(0, 0, 0, 0)));
        writer.setTitle(run.layout().title);
        writer.setCreator(QStringLiteral("ORE08100"));
        QPainter p;
        if (!p.begin(&writer))
            fail(file.error() ? systemReason(file.error()) : QStringLiteral("o PDF não pôde ser iniciado"));
        if (!paintPages(run.host(), run, writer, p, first, last,
                        QStringLiteral("Gravando %1...").arg(fi.fileName()))) {
            p.end();
            throw ore::Abort();  // the temporary file goes with `file`
        }
        // With a write error present this falls through to commit, which names the system's reason
        // instead of this general one.
        if (!p.end() && file.error() == 0) fail(QStringLiteral("o PDF não pôde ser concluído"));
    }
    if (!file.commit(why)) fail(why);
}

// Takes the path as given: an existing file is replaced without a question. The zeros ask for the
// whole run.
int TReportDesignerDialog::printToPdf(int index, const QString& pdfPath) {
    const auto r = run(index);
    writePdf(*r, pdfPath, 0, 0);
    return r->pageCount();
}

QString TReportDesignerDialog::defaultPdfPath(const ReportLayout& l) const {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(docs.isEmpty() ? QDir::homePath() : docs)
        .filePath(QStringLiteral("%1-%2.pdf").arg(m_code, slug(l.title)));
}

// Changes path in place to the absolute name that will be written. False means only that the
// person declined to replace a file; unusable names end in fail(), which does not return.
bool TReportDesignerDialog::pdfDestination(QString& path) const {
    path = path.trimmed();
    if (path.isEmpty()) fail(m_host, QStringLiteral("Informe o arquivo PDF de destino."));
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (QDir::isRelativePath(path)) path = QDir(docs.isEmpty() ? QDir::homePath() : docs).filePath(path);
    path = QDir::cleanPath(path);
    // Added before the existence check, so the question concerns the real file: "vendas" is looked
    // up as "vendas.pdf", while "vendas.PDF" is kept.
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
    const QFileInfo fi(path);
    const QString folder = fi.absolutePath();
    if (!QFileInfo::exists(folder)) {
        // The documents folder is where the PDF goes by default; a new account may not have it yet.
        if (!docs.isEmpty() && QDir::cleanPath(folder) == QDir::cleanPath(docs)) {
            if (!QDir().mkpath(folder))
                fail(m_host, QStringLiteral("Não foi possível criar a pasta %1.").arg(nativePath(folder)));
        } else {
            fail(m_host, QStringLiteral("A pasta %1 não existe.").arg(nativePath(folder)));
        }
    }
    if (fi.exists()) {
        if (!fi.isFile())
            fail(m_host,
                 QStringLiteral("%1 não é um arquivo comum; escolha outro nome.").arg(nativePath(path)));
        if (!m_host.confirm(
                QStringLiteral("O arquivo %1 já existe. Deseja substituí-lo?").arg(nativePath(path))))
            return false;
    }
    return true;
}

void TReportDesignerDialog::writeAndTell(const ReportRun& run, const QString& path, int first, int last) {
    m_lastDestination = path;
    writePdf(run, path, first, last);
    // writePdf resolved its own copies of the range, so it is resolved again for the count: 0 and
    // 0 on a run of 12 pages become 1 and 12, and 12 - 1 + 1 gives 12.
    pageRange(run, first, last);
    m_host.showInformation(QStringLiteral("Relatório gravado em %1 (%2 página(s)).")
                               .arg(nativePath(path))
                               .arg(last - first + 1));
}

void TReportDesignerDialog::exportRun(const ReportRun& run) {
    QString path = m_host.saveFileName(QStringLiteral("Exportar relatório em PDF"),
                                       defaultPdfPath(run.layout()), QStringLiteral("Arquivos PDF (*.pdf)"));
    if (path.isEmpty()) return;
    if (!pdfDestination(path)) return;
    writeAndTell(run, path, 0, 0);
}

}  // namespace ore::report
