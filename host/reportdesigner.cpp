/*
 * Finds the report layouts of one report code on disk, runs a layout against its query or a data
 * set of the screen, and hands the pages to images, a PDF, a printer, the preview or the editor.
 * Layouts are addressed by their position in reportFiles(), which reads the folders again on each
 * call, so an index can go stale when a file is added or removed. run() is the common path:
 * layoutAt() loads and checks the layout, the screen fills the parameters, the data is opened, and
 * the rows are built and split into pages. The resulting ReportRun is passed on as const to the
 * printing code. Cancelling the print dialog or the painting leaves as ore::Abort.
 */
#include "reportdesigner.h"

#include "consist.h"
#include "hostui.h"
#include "messages.h"
#include "reportdesigner_p.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <data/field.h>

#include <widgets/accessibility.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace ore::host {

using ore::data::FieldKind;

namespace {

// Both folders are shared by every dialog in the process. Empty means "use the default", so
// setting an empty path brings the default back.
QString g_reportsDir;
QString g_shippedDir;

const QString kExtension = QStringLiteral(".orl");

// "%s" placeholders of the catalogue texts, filled in order.
QString formatS(QString text, const QStringList& args) {
    // Spare arguments are dropped once no "%s" is left, and spare placeholders stay in the text as
    // they are.
    for (const QString& a : args) {
        const int at = int(text.indexOf(QLatin1String("%s")));
        if (at < 0) break;
        text.replace(at, 2, a);
    }
    return text;
}

// A query receives a date parameter as a date: SQLite keeps dates as 'YYYY-MM-DD' texts.
QVariant bindable(const QVariant& v) {
    // An invalid date becomes a null text. A date at exactly 00:00 is sent without its time, so
    // that it compares equal to a stored 'YYYY-MM-DD'; with any other time the value goes through
    // unchanged.
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid()) return QVariant(QMetaType::fromType<QString>());
        if (dt.time() == QTime(0, 0)) return dt.date();
    }
    return v;
}

// Turns a title into the part of a file name that follows the number. Decomposing first splits "ç"
// into "c" and a combining mark, and the mark is then dropped as non-ASCII, so the base letter
// survives. A run of other characters becomes a single dash: "Orçamento / Março" gives
// "orcamento-marco".
QString slug(const QString& title) {
    const QString plain = title.normalized(QString::NormalizationForm_D);
    QString out;
    for (QChar c : plain) {
        if (c.unicode() >= 128) continue;
        if (c.isLetterOrNumber())
            out += c.toLower();
        else if (!out.endsWith(QLatin1Char('-')))
            out += QLatin1Char('-');
    }
    while (out.endsWith(QLatin1Char('-'))) out.chop(1);
    while (out.startsWith(QLatin1Char('-'))) out.remove(0, 1);
    // A title without one ASCII letter or digit still needs a name, hence the fallback. The cut at
    // 40 applies to this part only, not to the number or the extension added later.
    return out.isEmpty() ? QStringLiteral("relatorio") : out.left(40);
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The system's reason for a failed file operation, in the user's words.
QString systemReason(int e) {
    // Callers must pass errno as it was right after the failed call, since a later call may
    // overwrite it. The texts have no final period because they are set into longer sentences.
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
    // Undoes whatever commit() did not finish. After a successful commit m_fd is -1 and m_temp is
    // empty, so neither line acts; after an error, a cancel or an exception the temporary file is
    // removed here.
    ~PdfFile() override {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_temp.isEmpty()) ::unlink(QFile::encodeName(m_temp).constData());
    }

    // Must succeed before anything is written. The temporary file is made in the destination's own
    // folder because rename() replaces a file in one step only within one file system.
    bool create(const QString& target, QString& why) {
        const QFileInfo fi(target);
        QByteArray name = QFile::encodeName(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() +
                                            QStringLiteral(".XXXXXX"));
        m_fd = ::mkstemp(name.data());
        if (m_fd < 0) {
            why = systemReason(errno);
            return false;
        }
        // mkstemp has put the real name in place of the X's. From here on the destructor knows
        // what to remove. mkstemp creates the file readable by its owner alone, so the mode is
        // then set to what an ordinary new file would have.
        m_temp = QFile::decodeName(name);
        m_target = fi.absoluteFilePath();
        ::fchmod(m_fd, 0644 & ~currentUmask());
        return QIODevice::open(QIODevice::WriteOnly);
    }

    // The order matters: the data is forced to disk before the rename, so the final name cannot
    // point at content that is still unwritten. The first error is the one kept, and with an error
    // the rename is skipped, which leaves an existing destination as it was.
    bool commit(QString& why) {
        QIODevice::close();
        if (m_error == 0 && ::fsync(m_fd) != 0) m_error = errno;
        if (::close(m_fd) != 0 && m_error == 0) m_error = errno;
        // Cleared even when close() failed, so that the destructor does not close the same
        // descriptor twice.
        m_fd = -1;
        if (m_error == 0 &&
            ::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_target).constData()) != 0)
            m_error = errno;
        if (m_error != 0) {
            why = systemReason(m_error);
            return false;
        }
        // The temporary name no longer exists after the rename; forgetting it keeps the destructor
        // from trying to unlink it.
        m_temp.clear();
        return true;
    }

    // The errno of the first failure, or 0. It lets writePdf() give the system's reason where the
    // painter only reports that something failed.
    int error() const { return m_error; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        // After one failure all later writes are refused, so no data can follow a gap and the
        // first reason stays in m_error.
        if (m_error != 0) return -1;
        qint64 done = 0;
        // write() may take only part of the data: if 60 of 100 bytes are taken, the next round
        // sends the other 40 from offset 60. A call interrupted by a signal is simply repeated.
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
    // The mask can only be read by setting it, so it is set to 0 and put back at once. It is
    // applied to 0644 in create(): a mask of 027 gives 0640.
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

// Progress of a long run through the host; stopped on every way out.
class Progress {
public:
    Progress(const QString& text, int maximum) { hostUi().progressStart(text, maximum); }
    ~Progress() { hostUi().progressStop(); }
    // A copy would call progressStop() a second time when it is destroyed.
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Passes on the host's answer; paintPages() takes false as a cancel.
    bool step(int value) { return hostUi().progressStep(value); }
};

// Pages first..last (from 1) of a run onto a paged device whose painter stands in its top left;
// false when the person cancelled.
bool paintPages(const ReportRun& run, QPagedPaintDevice& device, QPainter& p, int first, int last,
                const QString& what) {
    // Pages are painted in points, 72 to the inch. On a 600 dpi device the factor is 600 / 72,
    // about 8.33, so a width of 72 points covers 600 device pixels.
    const double scale = device.logicalDpiX() / 72.0;
    Progress progress(what, last - first + 1);
    for (int i = first; i <= last; ++i) {
        // The device already has its first page open when painting begins, so a break is needed
        // only between pages; one before the first would give a blank sheet.
        if (i > first) device.newPage();
        // Without save and restore the scale would multiply from page to page.
        p.save();
        p.scale(scale, scale);
        run.paintPage(p, i - 1);
        p.restore();
        // The painter is still active at this point, so the caller has to end it and decide what
        // becomes of the partial output.
        if (!progress.step(i - first + 1)) return false;
    }
    return true;
}

// Resolves a requested range in place against the real page count. Zero or less means "from the
// start" or "to the end": with 12 pages, 0..0 becomes 1..12, 5..99 becomes 5..12, and 8..3 becomes
// 3..3.
void pageRange(const ReportRun& run, int& first, int& last) {
    const int n = run.pageCount();
    if (first <= 0) first = 1;
    if (last <= 0 || last > n) last = n;
    if (first > last) first = last;
}

// Printer or PDF file, and which pages.
class DlgImprimir : public QDialog {
public:
    DlgImprimir(QWidget* parent, const QString& defaultFile, int pages) : QDialog(parent) {
        setObjectName(QStringLiteral("dlgImprimir"));
        setWindowTitle(QStringLiteral("Imprimir relatório"));
        auto* form = new QFormLayout(this);
        cbbDestino = new QComboBox(this);
        cbbDestino->setObjectName(QStringLiteral("cbbDestino"));
        cbbDestino->addItem(QStringLiteral("Arquivo PDF"));
        cbbDestino->addItem(QStringLiteral("Impressora"));
        form->addRow(QStringLiteral("Destino:"), cbbDestino);

        edtArquivo = new QLineEdit(defaultFile, this);
        edtArquivo->setObjectName(QStringLiteral("edtArquivo"));
        edtArquivo->setMinimumWidth(320);
        btnEscolher = new QPushButton(QStringLiteral("Escolher..."), this);
        btnEscolher->setObjectName(QStringLiteral("btnEscolher"));
        auto* arquivo = new QHBoxLayout;
        arquivo->addWidget(edtArquivo, 1);
        arquivo->addWidget(btnEscolher);
        form->addRow(QStringLiteral("Arquivo:"), arquivo);

        rbtTodas = new QRadioButton(QStringLiteral("Todas (%1)").arg(pages), this);
        rbtTodas->setObjectName(QStringLiteral("rbtTodas"));
        rbtTodas->setChecked(true);
        rbtIntervalo = new QRadioButton(QStringLiteral("De"), this);
        rbtIntervalo->setObjectName(QStringLiteral("rbtIntervalo"));
        spnDe = new QSpinBox(this);
        spnDe->setObjectName(QStringLiteral("spnDe"));
        spnAte = new QSpinBox(this);
        spnAte->setObjectName(QStringLiteral("spnAte"));
        // The upper limit is kept at 1 or more so that the range stays valid even for a run
        // without pages.
        for (QSpinBox* s : {spnDe, spnAte}) s->setRange(1, qMax(1, pages));
        spnAte->setValue(qMax(1, pages));
        auto* paginas = new QHBoxLayout;
        paginas->addWidget(rbtTodas);
        paginas->addSpacing(12);
        paginas->addWidget(rbtIntervalo);
        paginas->addWidget(spnDe);
        paginas->addWidget(new QLabel(QStringLiteral("até"), this));
        paginas->addWidget(spnAte);
        paginas->addStretch(1);
        form->addRow(QStringLiteral("Páginas:"), paginas);

        auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        botoes->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
        form->addRow(botoes);
        connect(botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // Index 0 is the PDF entry, by the order of the addItem calls above; toPdf() relies on the
        // same order. The file name matters only for that destination.
        connect(cbbDestino, &QComboBox::currentIndexChanged, this, [this](int i) {
            edtArquivo->setEnabled(i == 0);
            btnEscolher->setEnabled(i == 0);
        });
        connect(btnEscolher, &QPushButton::clicked, this, [this] {
            guard([this] {
                const QString chosen =
                    hostUi().saveFileName(QStringLiteral("Salvar relatório em PDF"), edtArquivo->text(),
                                          QStringLiteral("Arquivos PDF (*.pdf)"));
                if (!chosen.isEmpty()) edtArquivo->setText(chosen);
            });
        });
        // Touching either number selects the range option for the person. These connections come
        // after setRange and setValue above, so filling in the initial values does not switch the
        // choice away from "Todas".
        connect(spnDe, &QSpinBox::valueChanged, this, [this] { rbtIntervalo->setChecked(true); });
        connect(spnAte, &QSpinBox::valueChanged, this, [this] { rbtIntervalo->setChecked(true); });
        edtArquivo->setAccessibleName(QStringLiteral("Arquivo"));
        spnDe->setAccessibleName(QStringLiteral("Página inicial"));
        spnAte->setAccessibleName(QStringLiteral("Página final"));
        ore::widgets::nameControls(this);
    }

    bool toPdf() const { return cbbDestino->currentIndex() == 0; }
    // Zero stands for "no range chosen", which pageRange() later turns into the first and the last
    // page.
    int first() const { return rbtIntervalo->isChecked() ? spnDe->value() : 0; }
    int last() const { return rbtIntervalo->isChecked() ? spnAte->value() : 0; }

    QComboBox* cbbDestino;
    QLineEdit* edtArquivo;
    QPushButton* btnEscolher;
    QRadioButton* rbtTodas;
    QRadioButton* rbtIntervalo;
    QSpinBox* spnDe;
    QSpinBox* spnAte;
};

}  // namespace

// --- Folders and the list -------------------------------------------------------------------

TReportDesignerDialog::TReportDesignerDialog(QObject* parent) : QObject(parent) {}
TReportDesignerDialog::~TReportDesignerDialog() = default;

QString TReportDesignerDialog::reportsDir() {
    if (!g_reportsDir.isEmpty()) return g_reportsDir;
    // Used while no folder has been set: a folder for the person's own layouts inside the
    // application's data location.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("reports"));
}

void TReportDesignerDialog::setReportsDir(const QString& dir) {
    g_reportsDir = dir;
}

QString TReportDesignerDialog::shippedReportsDir() {
    if (!g_shippedDir.isEmpty()) return g_shippedDir;
    // Resolved from the program's own folder, so a program in /usr/bin looks in
    // /usr/share/ore/reports.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/ore/reports"));
}

void TReportDesignerDialog::setShippedReportsDir(const QString& dir) {
    g_shippedDir = dir;
}

void TReportDesignerDialog::setReportCode(const QString& code) {
    // The code names a folder: nothing that could climb out of the reports folder.
    QString clean;
    for (QChar c : code.trimmed())
        if ((c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_') || c == QLatin1Char('-'))
            clean += c;
    // Dots and slashes are gone by now: " ORC/../01 " becomes "ORC01". The result may be empty,
    // and reportFiles() then lists nothing.
    m_code = clean;
}

QString TReportDesignerDialog::directory() const {
    return QDir(reportsDir()).filePath(m_code);
}

QString TReportDesignerDialog::shippedDirectory() const {
    return QDir(shippedReportsDir()).filePath(m_code);
}

// Defines the positions that every index in this class refers to: the shipped layouts by name,
// then the person's own by name. An own file with the same name as a shipped one is left out, so
// the shipped one wins.
QStringList TReportDesignerDialog::reportFiles() const {
    if (m_code.isEmpty()) return {};
    const QStringList pattern{QStringLiteral("*") + kExtension};
    const QDir shipped(shippedDirectory());
    const QDir user(directory());
    const QStringList shippedNames =
        shipped.exists() ? shipped.entryList(pattern, QDir::Files, QDir::Name) : QStringList();
    QStringList out;
    for (const QString& f : shippedNames) out << shipped.filePath(f);
    // If both settings lead to the same folder, its files are listed once and count as shipped.
    if (user.exists() && user.absolutePath() != shipped.absolutePath())
        for (const QString& f : user.entryList(pattern, QDir::Files, QDir::Name))
            if (!shippedNames.contains(f)) out << user.filePath(f);
    return out;
}

bool TReportDesignerDialog::isShipped(int index) const {
    const QStringList files = reportFiles();
    if (index < 0 || index >= files.size()) return false;
    // Decided by folder alone, nothing in the file itself says so.
    return QFileInfo(files[index]).absolutePath() == QFileInfo(shippedDirectory()).absoluteFilePath();
}

// Gives one title per file in the order of reportFiles(), so positions match. A file that cannot
// be read, is not valid JSON or has a blank "titulo" still gets an entry, its base name, because
// skipping it would shift those after it.
QStringList TReportDesignerDialog::reportNames() const {
    QStringList out;
    for (const QString& f : reportFiles()) {
        QString title = QFileInfo(f).completeBaseName();
        QFile file(f);
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
            const QJsonValue t = doc.object().value(QLatin1String("titulo"));
            if (t.isString() && !t.toString().trimmed().isEmpty()) title = t.toString();
        }
        out << title;
    }
    return out;
}

// The list holds guarded pointers and takes no ownership: a source destroyed later reads as null
// and findSource() passes over it.
void TReportDesignerDialog::addDataSource(ore::data::DataSource* source) {
    m_sources.append(source);
}

bool TReportDesignerDialog::ExistParam(const TReportParams& params, const QString& name) const {
    return params.contains(name);
}

// Does not return: the throw at the end holds whatever MensErro does, and layoutAt() and Delete()
// rely on it before they use the index.
void TReportDesignerDialog::missingLayout(const QString& folder) const {
    const QString text = Messages ? Messages->Msg(QStringLiteral("Arq_Rel_Err"))
                                  : QStringLiteral(
                                        "O arquivo contendo a definição do relatório de código '%s' "
                                        "não foi encontrado no diretório '%s'.");
    MensErro(formatS(text, {m_code, native(folder)}), true);
    throw ore::Abort();
}

ReportLayout TReportDesignerDialog::layoutAt(int index) const {
    const QStringList files = reportFiles();
    if (index < 0 || index >= files.size()) {
        // A list that no longer matches the folders: the layout was where the list's count says.
        int shipped = 0;
        while (shipped < files.size() && isShipped(shipped)) ++shipped;
        // Chooses which folder the message names. With two shipped layouts and one own, index 3 is
        // past the shipped ones, so the person's folder is named if it exists; a negative index
        // names the shipped folder.
        missingLayout(index >= shipped && QDir(directory()).exists() ? directory() : shippedDirectory());
    }
    // The file may have vanished between the listing and this point.
    if (!QFileInfo::exists(files[index])) missingLayout(QFileInfo(files[index]).absolutePath());
    ReportLayout l = ReportLayout::load(files[index]);
    // Set here from the folder, before the layout is handed out, because Rename() and editRun()
    // use it to decide whether the file may be changed.
    l.shipped = isShipped(index);
    checkAgainstData(l);
    return l;
}

namespace {

// Names are compared without regard to case, and the first match wins. Null is returned when
// nothing matches, so callers have to test for it.
ore::data::DataSource* findSource(const QList<QPointer<ore::data::DataSource>>& sources,
                                  const QString& name) {
    for (const auto& s : sources)
        if (s && s->name().compare(name, Qt::CaseInsensitive) == 0) return s;
    return nullptr;
}

// Keys are in upper case, like those of fieldIndex in run(), so field names from the data set are
// found whatever case it uses.
QHash<QString, FieldKind> kindsOf(const ore::data::ClientDataSet& ds) {
    QHash<QString, FieldKind> out;
    for (int i = 0; i < ds.fieldCount(); ++i)
        out.insert(ds.field(i).fieldName().toUpper(), ds.field(i).kind());
    return out;
}

}  // namespace

// Checks the layout against the field kinds it will meet. With a named data source these come from
// the open screen, so the same layout may pass on one screen and fail on another.
void TReportDesignerDialog::checkAgainstData(const ReportLayout& l) const {
    QHash<QString, FieldKind> kinds;
    if (!l.source.isEmpty()) {
        ore::data::DataSource* source = findSource(m_sources, l.source);
        if (!source || !source->dataSet())
            throw ore::Error(
                QStringLiteral("O relatório %1 tem um erro %2: a fonte de dados \"%3\" não existe "
                               "nesta tela.")
                    .arg(QFileInfo(l.file).fileName(), l.where(QStringLiteral("fonte")), l.source));
        kinds = kindsOf(*source->dataSet());
    } else {
        // A layout with its own query has not run it yet, so the kinds it declares for its fields
        // stand in for the real ones.
        for (const ReportField& f : l.fields) kinds.insert(f.name, fieldKindOf(f.kind));
    }
    l.check(kinds);
}

// --- Running a layout -----------------------------------------------------------------------

std::shared_ptr<ReportRun> TReportDesignerDialog::run(int index) {
    // Reset first, so that a run that fails does not leave the row count of the one before.
    m_lastRowCount = 0;
    auto p = std::make_unique<ReportRun::Private>();
    p->layout = layoutAt(index);
    // A reference into p, so it must not be used once p has been moved into the ReportRun below.
    const ReportLayout& l = p->layout;
    auto data = std::make_shared<RunData>();
    data->params = l.parameters();
    bool handled = false;
    // The screen fills the parameters in place through the reference. This has to come before the
    // check below and before the query is bound.
    if (BeforeGetQueryParams) BeforeGetQueryParams(data->params, handled);

    // A parameter that the screen does not fill would reach the query as nothing at all.
    for (const QString& name : data->params.names()) {
        if (data->params.find(name)->value().isValid()) continue;
        // Finds the place in the layout that the error should point to. A parameter in the
        // declared list wins: the second one gives "parametros[2]". Otherwise the first query line
        // containing ":name" is used, but with its line number only if the layout recorded
        // positions for single query lines. Failing both, the query as a whole is named.
        QString path = QStringLiteral("consulta");
        for (int i = 0; i < l.params.size(); ++i)
            if (l.params[i] == name) path = QStringLiteral("parametros[%1]").arg(i + 1);
        for (int i = 0; i < l.sql.size() && path == QLatin1String("consulta"); ++i)
            if (l.sql[i].contains(QLatin1Char(':') + name, Qt::CaseInsensitive))
                path = l.lines.contains(QStringLiteral("consulta[1]"))
                           ? QStringLiteral("consulta[%1]").arg(i + 1)
                           : QStringLiteral("consulta");
        throw ore::Error(QStringLiteral("O relatório %1 tem um erro %2: o parâmetro %3 não é preenchido por "
                                        "esta tela.")
                             .arg(QFileInfo(l.file).fileName(), l.where(path), name));
    }

    // A query made only of blank lines counts as none, and the layout then reads from a data
    // source.
    if (!l.sql.join(QString()).trimmed().isEmpty()) {
        // Held in the run's data rather than in a local variable, because dataSet below points
        // into it and is still needed after this method returns.
        data->query = std::make_shared<TADOIBQuery>(QStringLiteral("qryRelatorio"));
        TADOIBQuery& q = *data->query;
        q.SQL = l.sql;
        // The fields are declared with the kinds the layout was checked against, before the query
        // is opened.
        for (const ReportField& f : l.fields) q.addField(f.name, fieldKindOf(f.kind), f.size);
        for (const QString& n : q.paramNames())
            q.ParamByName(n).setValue(bindable(data->params.ParamByName(n).value()));
        q.Open();
        data->dataSet = &q.Query();
    } else {
        // layoutAt() has already refused a named source that is missing here; the null test covers
        // a layout with neither source nor query.
        ore::data::DataSource* source = findSource(m_sources, l.source);
        data->dataSet = source ? source->dataSet() : nullptr;
    }
    if (data->dataSet) {
        data->kinds = kindsOf(*data->dataSet);
        for (int i = 0; i < data->dataSet->fieldCount(); ++i)
            data->fieldIndex.insert(data->dataSet->field(i).fieldName().toUpper(), i);
    }
    p->data = data;

    // A data set that is missing or closed counts as zero rows for the progress display.
    const int rows = data->dataSet && data->dataSet->active() ? data->dataSet->recordCount() : 0;
    {
        Progress progress(QStringLiteral("Preparando o relatório \"%1\"...").arg(l.title), rows);
        // The callback returns the host's answer to build() after a step. The total is ignored
        // because Progress already received it as its maximum.
        p->build([&progress](int done, int) { return progress.step(done); });
        p->paginate();
    }
    auto r = std::make_shared<ReportRun>(std::move(p));
    // Taken from the finished run, not from the data set's record count above.
    m_lastRowCount = r->rowCount();
    return r;
}

// Runs the layout anew, query included, on each call. The images come in page order, so element 0
// is page 1.
QList<QImage> TReportDesignerDialog::renderPages(int index, double zoom) {
    const auto r = run(index);
    QList<QImage> out;
    for (int i = 0; i < r->pageCount(); ++i) out << r->pageImage(i, zoom);
    return out;
}

// --- PDF and printer ------------------------------------------------------------------------

void TReportDesignerDialog::writePdf(const ReportRun& run, const QString& pdfPath, int first, int last) {
    const QString path = QFileInfo(pdfPath).absoluteFilePath();
    // Throws on every call, so the checks that use it need no return of their own.
    auto fail = [&path](const QString& why) {
        throw ore::Error(
            QStringLiteral("Não foi possível gravar o arquivo PDF %1: %2.").arg(native(path), why));
    };
    const QFileInfo fi(path);
    // Refused early because the rename in commit() would otherwise put a regular file in the place
    // of something else, such as a device.
    if (fi.exists() && !fi.isFile())
        fail(QStringLiteral("o destino não é um arquivo comum; escolha outro nome"));
    // Tells a missing folder from a path whose parent is a file. No system call has failed yet, so
    // the error code is chosen by hand to reuse the same wording.
    if (!QFileInfo(fi.absolutePath()).isDir())
        fail(QFileInfo::exists(fi.absolutePath()) ? systemReason(ENOTDIR) : systemReason(ENOENT));
    pageRange(run, first, last);

    // Declared outside the block below so that the painter and the writer, which still write
    // through it, are gone before commit() closes the file. On an exception its destructor removes
    // the temporary file.
    PdfFile file;
    QString why;
    if (!file.create(path, why)) fail(why);
    {
        QPdfWriter writer(&file);
        writer.setResolution(600);
        // No margins, so the painter starts at the corner of the sheet, as paintPages() expects.
        // The orientation must match the layout or the pages would be cut.
        writer.setPageLayout(QPageLayout(
            QPageSize(QPageSize::A4), run.layout().landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
            QMarginsF(0, 0, 0, 0)));
        writer.setTitle(run.layout().title);
        writer.setCreator(QStringLiteral("ORE08100"));
        QPainter p;
        if (!p.begin(&writer))
            fail(file.error() ? systemReason(file.error()) : QStringLiteral("o PDF não pôde ser iniciado"));
        if (!paintPages(run, writer, p, first, last, QStringLiteral("Gravando %1...").arg(fi.fileName()))) {
            p.end();
            throw ore::Abort();  // the temporary file goes with `file`
        }
        // If the file itself has an error, this does not throw: commit() just below sees the same
        // error and reports the system's reason, which says more than this text.
        if (!p.end() && file.error() == 0) fail(QStringLiteral("o PDF não pôde ser concluído"));
    }
    if (!file.commit(why)) fail(why);
}

// Writes all pages without asking for a destination or about replacing a file. Returns the number
// of pages.
int TReportDesignerDialog::printToPdf(int index, const QString& pdfPath) {
    const auto r = run(index);
    writePdf(*r, pdfPath, 0, 0);
    return r->pageCount();
}

// Falls back to the home folder if the system names no documents folder. Code "ORC01" with the
// title "Orçamento / Março" gives "ORC01-orcamento-marco.pdf".
QString TReportDesignerDialog::defaultPdfPath(const ReportLayout& l) const {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(docs.isEmpty() ? QDir::homePath() : docs)
        .filePath(QStringLiteral("%1-%2.pdf").arg(m_code, slug(l.title)));
}

// Turns what the person typed into a full path, changed in place: "vendas" becomes vendas.pdf in
// the documents folder. False means just one thing, that an existing file is not to be replaced;
// other problems go through MensErro.
bool TReportDesignerDialog::pdfDestination(QString& path) const {
    path = path.trimmed();
    if (path.isEmpty()) MensErro(QStringLiteral("Informe o arquivo PDF de destino."), true);
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (QDir::isRelativePath(path)) path = QDir(docs.isEmpty() ? QDir::homePath() : docs).filePath(path);
    path = QDir::cleanPath(path);
    // Added after cleanPath has removed a trailing slash, so "mes/" becomes "mes.pdf". It must
    // also come before the existence test, so that the question below concerns the file that will
    // really be written.
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
    const QFileInfo fi(path);
    const QString folder = fi.absolutePath();
    if (!QFileInfo::exists(folder)) {
        // The documents folder is where the PDF goes by default; a new account may not have it yet.
        if (!docs.isEmpty() && QDir::cleanPath(folder) == QDir::cleanPath(docs)) {
            if (!QDir().mkpath(folder))
                MensErro(QStringLiteral("Não foi possível criar a pasta %1.").arg(native(folder)), true);
        } else {
            MensErro(QStringLiteral("A pasta %1 não existe.").arg(native(folder)), true);
        }
    }
    if (fi.exists()) {
        if (!fi.isFile())
            MensErro(QStringLiteral("%1 não é um arquivo comum; escolha outro nome.").arg(native(path)),
                     true);
        const int answer = hostUi().messageDialog(
            QStringLiteral("O arquivo %1 já existe. Deseja substituí-lo?").arg(native(path)),
            MsgDlgType::Confirmation, mbYes | mbNo, 0);
        if (answer != mrYes) return false;
    }
    return true;
}

void TReportDesignerDialog::writeAndTell(const ReportRun& run, const QString& path, int first, int last) {
    // Noted before writing, so it names the attempted destination even if the writing fails.
    m_lastDestination = path;
    writePdf(run, path, first, last);
    // writePdf() resolved the range on its own copies, so it is resolved again for the message:
    // 0..0 over 12 pages becomes 1..12, and 12 - 1 + 1 gives 12.
    pageRange(run, first, last);
    hostUi().showInformation(
        QStringLiteral("Relatório gravado em %1 (%2 página(s)).").arg(native(path)).arg(last - first + 1));
}

void TReportDesignerDialog::printRun(const ReportRun& run) {
    // Lives outside the loop, so what the person entered is still there when a later step leads
    // back to it. Only cancelling this dialog ends the command; declining to replace a file or
    // cancelling the printer dialog shows it again.
    DlgImprimir dlg(dialogOwner(), defaultPdfPath(run.layout()), run.pageCount());
    for (;;) {
        if (hostUi().runModal(dlg) != mrOk) throw ore::Abort();
        if (dlg.toPdf()) {
            QString path = dlg.edtArquivo->text();
            if (!pdfDestination(path)) continue;  // not replaced: the person picks another name
            writeAndTell(run, path, dlg.first(), dlg.last());
            return;
        }
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(run.layout().title);
        printer.setCreator(QStringLiteral("ORE08100"));
        // Puts the origin at the corner of the paper instead of the printable area, to match the
        // zero margins and what paintPages() expects.
        printer.setFullPage(true);
        printer.setPageLayout(QPageLayout(
            QPageSize(QPageSize::A4), run.layout().landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
            QMarginsF(0, 0, 0, 0)));
        // The range chosen so far is only a starting value for the system's dialog, where it can
        // still be changed. That is why the range to print is read back from the printer
        // afterwards.
        if (dlg.first() > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(dlg.first(), dlg.last());
        }
        QPrintDialog choose(&printer, dlg.parentWidget());
        choose.setObjectName(QStringLiteral("dlgImpressora"));
        choose.setWindowTitle(QStringLiteral("Imprimir"));
        choose.setMinMax(1, run.pageCount());
        choose.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies |
                          QAbstractPrintDialog::PrintShowPageSize);
        if (hostUi().runModal(choose) != mrOk) continue;
        // Zeros mean all pages, and stay so unless the printer dialog ended with a page range.
        int first = 0, last = 0;
        if (printer.printRange() == QPrinter::PageRange) {
            first = printer.fromPage();
            last = printer.toPage();
        }
        pageRange(run, first, last);
        // When the system's dialog prints to a file, the file name says more to the person than
        // the printer's name.
        const QString name =
            printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
        m_lastDestination = name;
        QPainter p;
        if (!p.begin(&printer))
            MensErro(QStringLiteral("A impressora %1 não aceitou o relatório.").arg(name), true);
        // Copies the printer cannot make itself are painted again.
        const int copies = printer.supportsMultipleCopies() ? 1 : qMax(1, printer.copyCount());
        for (int c = 0; c < copies; ++c) {
            // paintPages() adds no break before its first page, so the break between copies is
            // made here. Three copies of pages 1 to 2 come out as 1, 2, 1, 2, 1, 2.
            if (c > 0) printer.newPage();
            if (!paintPages(run, printer, p, first, last, QStringLiteral("Imprimindo em %1...").arg(name))) {
                // The job is aborted before the painter ends, so that ending it does not complete
                // a partial job.
                printer.abort();
                p.end();
                throw ore::Abort();
            }
        }
        if (!p.end() || printer.printerState() == QPrinter::Error)
            MensErro(QStringLiteral("A impressora %1 não aceitou o relatório.").arg(name), true);
        hostUi().showInformation(QStringLiteral("Relatório enviado para %1 (%2 página(s)).")
                                     .arg(native(name))
                                     .arg(last - first + 1));
        return;
    }
}

// Exports all pages without offering a range. Unlike printRun(), an empty choice or a refusal to
// replace the file ends the command quietly, with no exception and no second question.
void TReportDesignerDialog::exportRun(const ReportRun& run) {
    QString path =
        hostUi().saveFileName(QStringLiteral("Exportar relatório em PDF"), defaultPdfPath(run.layout()),
                              QStringLiteral("Arquivos PDF (*.pdf)"));
    if (path.isEmpty()) return;
    if (!pdfDestination(path)) return;
    writeAndTell(run, path, 0, 0);
}

// --- Commands -------------------------------------------------------------------------------

QWidget* TReportDesignerDialog::dialogOwner() const {
    // A dialog opened from the preview or the editor stands over them, not behind them.
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : Owner.data();
}

// The run is complete before the dialog opens, so an error in the layout or its data shows first
// and the dialog knows the page count.
void TReportDesignerDialog::Print(int index) {
    const auto r = run(index);
    printRun(*r);
}

void TReportDesignerDialog::Preview(int index) {
    const auto r = run(index);
    runPreview(*this, r, dialogOwner());
}

// An empty result means either that the person cancelled or that the title was blank; SaveAs() and
// Rename() treat both as giving up.
QString TReportDesignerDialog::titleDialog(const QString& current) const {
    QDialog dlg(dialogOwner());
    dlg.setObjectName(QStringLiteral("dlgNovoTitulo"));
    dlg.setWindowTitle(Messages ? Messages->Msg(QStringLiteral("NovoCaption"))
                                : QStringLiteral("Título do relatório"));
    auto* form = new QVBoxLayout(&dlg);
    form->addWidget(new QLabel(Messages ? Messages->Msg(QStringLiteral("NovoPrompt"))
                                        : QStringLiteral("Informe o título do relatório:"),
                               &dlg));
    auto* edt = new QLineEdit(current, &dlg);
    edt->setObjectName(QStringLiteral("edtTitulo"));
    edt->setAccessibleName(QStringLiteral("Título do relatório"));
    edt->setMaxLength(80);
    edt->setMinimumWidth(300);
    form->addWidget(edt);
    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    botoes->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    QObject::connect(botoes, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(botoes, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addWidget(botoes);
    if (hostUi().runModal(dlg) != mrOk) return {};
    return edt->text().trimmed();
}

int TReportDesignerDialog::nextNumber() const {
    // A new layout goes after every existing one, so the positions of the others stay as they are.
    int next = 1;
    static const QRegularExpression lead(QStringLiteral("^(\\d+)"));
    for (const QString& f : reportFiles()) {
        const auto m = lead.match(QFileInfo(f).fileName());
        // With "01-a.orl", "07-b.orl" and "resumo.orl" the result is 8; a name without a leading
        // number is passed over. Callers pad it to two digits because the list sorts as text,
        // where "8" would come after "10".
        if (m.hasMatch()) next = qMax(next, m.captured(1).toInt() + 1);
    }
    return next;
}

QString TReportDesignerDialog::writeUserLayout(const ReportLayout& l, const QString& fileName) const {
    const QString dir = directory();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the earlier layout intact. The steps in the condition run in order: the folder
    // must exist before the file can be opened.
    QSaveFile out(QDir(dir).filePath(fileName));
    if (!QDir().mkpath(dir) || !out.open(QIODevice::WriteOnly) ||
        out.write(QJsonDocument(l.toJson()).toJson(QJsonDocument::Indented)) < 0 || !out.commit())
        MensErro(QStringLiteral("Não foi possível gravar o relatório %1 em %2.").arg(l.title, native(dir)),
                 true);
    // This path is built just as reportFiles() builds its entries. Callers look it up there by
    // plain text comparison, so the two forms must stay the same.
    return out.fileName();
}

// Returns the position of the copy, or -1 when the person gives up. The original file is left
// alone, since the copy gets a number above every listed one. layoutsChanged is not emitted here,
// so the return value is how the caller learns the new position.
int TReportDesignerDialog::SaveAs(int index) {
    ReportLayout l = layoutAt(index);
    const QString title = titleDialog(l.title);
    if (title.isEmpty()) return -1;
    l.title = title;
    const QString file = writeUserLayout(
        l, QStringLiteral("%1-%2%3").arg(nextNumber(), 2, 10, QLatin1Char('0')).arg(slug(title), kExtension));
    return int(reportFiles().indexOf(file));
}

int TReportDesignerDialog::Rename(int index) {
    ReportLayout l = layoutAt(index);
    if (l.shipped)
        MensErro(QStringLiteral("Os modelos que acompanham o programa não podem ser renomeados; use \"Salvar "
                                "como\" para fazer uma cópia sua."),
                 true);
    const QString title = titleDialog(l.title);
    // Giving up returns -1, while an unchanged title returns the same index; neither writes a file
    // or emits a signal.
    if (title.isEmpty() || title == l.title) return title.isEmpty() ? -1 : index;
    // The number in front keeps the layout's place in the list.
    static const QRegularExpression lead(QStringLiteral("^(\\d+)-"));
    const auto m = lead.match(QFileInfo(l.file).fileName());
    // "03-vendas.orl" renamed to "Compras" becomes "03-compras.orl". A file without a leading
    // number and dash gets the next free number.
    const QString number =
        m.hasMatch() ? m.captured(1) : QStringLiteral("%1").arg(nextNumber(), 2, 10, QLatin1Char('0'));
    l.title = title;
    const QString file = writeUserLayout(l, QStringLiteral("%1-%2%3").arg(number, slug(title), kExtension));
    // The new file is written before the old one goes. Titles such as "Preço" and "Preco" give the
    // same file name; the comparison then keeps the file just written from being deleted.
    if (QFileInfo(file) != QFileInfo(l.file)) QFile::remove(l.file);
    // Looked up only after the old file is gone, otherwise the old entry could still be counted in
    // the position.
    const int at = int(reportFiles().indexOf(file));
    Q_EMIT layoutsChanged(at);
    return at;
}

bool TReportDesignerDialog::Delete(int index) {
    // Listed once and kept, so the path removed at the end is the one chosen at the start, even if
    // the folder changes while the question is open.
    const QStringList files = reportFiles();
    if (index < 0 || index >= files.size()) missingLayout(directory());
    const QString title = reportNames().value(index);
    if (isShipped(index))
        MensErro(QStringLiteral("Os modelos que acompanham o programa não podem ser excluídos."), true);
    if (hostUi().messageDialog(QStringLiteral("Excluir o modelo \"%1\"?").arg(title),
                               MsgDlgType::Confirmation, mbYes | mbNo, 0) != mrYes)
        return false;
    if (!QFile::remove(files[index]))
        MensErro(QStringLiteral("Não foi possível excluir o arquivo %1.").arg(native(files[index])), true);
    // There is no layout left to point at, hence -1 instead of a position.
    Q_EMIT layoutsChanged(-1);
    return true;
}

int TReportDesignerDialog::Edit(int index) {
    return editRun(run(index));
}

// Works on a run that already exists, so the editor can open without running the query again.
// Returns the position of the saved layout, or -1 when the editor gives back nothing.
int TReportDesignerDialog::editRun(const std::shared_ptr<ReportRun>& r) {
    const std::optional<ReportLayout> edited = runEditor(r, dialogOwner());
    if (!edited) return -1;
    const ReportLayout& l = *edited;
    // The program's layouts are never written over: an edit of one becomes the user's own.
    QString name;
    // An own layout is saved under its present file name even if its title changed, so it keeps
    // its place. A shipped layout, one without a file or one from another folder gets a new
    // numbered name in the person's folder.
    if (!l.shipped && !l.file.isEmpty() &&
        QFileInfo(l.file).absolutePath() == QFileInfo(directory()).absoluteFilePath())
        name = QFileInfo(l.file).fileName();
    else
        name = QStringLiteral("%1-%2%3")
                   .arg(nextNumber(), 2, 10, QLatin1Char('0'))
                   .arg(slug(l.title), kExtension);
    const QString written = writeUserLayout(l, name);
    const int at = int(reportFiles().indexOf(written));
    Q_EMIT layoutsChanged(at);
    return at;
}

}  // namespace ore::host
