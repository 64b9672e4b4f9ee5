/*
 * Writes a secret to a file and reads its first line back, reporting failures as Portuguese text.
 * The writer fills a temporary file beside the target and renames it into place, so a failure
 * before the rename leaves the old content untouched. The reader checks the opened file's type,
 * owner and mode before taking any bytes. An empty string from the writer, or true from the
 * reader, means success.
 */
#include "secretfile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ore::server::cli {

namespace {

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

QString writeSecretFile(const QString& path, const QByteArray& content) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat describes the entry itself, not a link's target; ENOENT simply means the file is new.
    if (::lstat(native.constData(), &st) == 0) {
        // A link planted at the path would send the secret wherever its owner wants it.
        if (S_ISLNK(st.st_mode))
            return QStringLiteral("%1 é um link simbólico; informe o caminho de um arquivo comum.").arg(path);
        if (!S_ISREG(st.st_mode)) return QStringLiteral("%1 não é um arquivo comum.").arg(path);
    } else if (errno != ENOENT) {
        return QStringLiteral("%1: %2").arg(path, systemError());
    }
    // mkstemp creates the file itself (O_EXCL, mode 0600), so nothing at the temporary name is followed;
    // rename replaces whatever stands at the path by this file, never what a link points to.
    QByteArray temp = native + ".XXXXXX";
    // The six X's are overwritten in temp, which then holds the real name for rename and unlink.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return QStringLiteral("%1: %2").arg(path, systemError());
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    qsizetype done = 0;
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += n;
    }
    ok = ok && ::fsync(fd) == 0;
    // Saved before close, which may change errno.
    const QString why = ok ? QString() : systemError();
    ::close(fd);
    if (ok && ::rename(temp.constData(), native.constData()) == 0) return {};
    const QString reason = why.isEmpty() ? systemError() : why;
    ::unlink(temp.constData());
    return QStringLiteral("%1: %2").arg(path, reason);
}

bool readSecretFile(const QString& path, QByteArray* line, QString* why) {
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that a FIFO put in its place cannot hold the program.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *why = QStringLiteral("não foi possível ler %1: %2").arg(path, systemError());
        return false;
    }
    struct stat st {};
    QString refused;
    // Checking the descriptor rather than the path ties the answers to the file actually read.
    // Modes 0600 and 0400 pass; 0640 is refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        refused = QStringLiteral("%1 não é um arquivo comum.").arg(path);
    else if (st.st_uid != ::geteuid() && st.st_uid != 0)
        refused = QStringLiteral("%1 pertence a outro usuário.").arg(path);
    else if (st.st_mode & (S_IRWXG | S_IRWXO))
        refused = QStringLiteral("%1 pode ser lido por outros usuários; restrinja-o ao dono (chmod 600).")
                      .arg(path);
    QByteArray text;
    if (refused.isEmpty()) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) refused = QStringLiteral("não foi possível ler %1: %2").arg(path, systemError());
            // The size is tested before appending, so text can reach 65536 + 4096 = 69632 bytes.
            if (n <= 0 || text.size() > 65536) break;
            text.append(buffer, n);
        }
    }
    ::close(fd);
    if (!refused.isEmpty()) {
        *why = refused;
        return false;
    }
    // Only the first line counts: "abc\r\nxyz" gives "abc", and a blank first line is reported as
    // empty whatever follows.
    const qsizetype end = text.indexOf('\n');
    if (end >= 0) text.truncate(end);
    if (text.endsWith('\r')) text.chop(1);
    if (text.isEmpty()) {
        *why = QStringLiteral("%1 está vazio.").arg(path);
        return false;
    }
    *line = text;
    return true;
}

}  // namespace ore::server::cli
