#include "reportdesigner.h"

#include "consist.h"
#include "hostui.h"
#include "messages.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <data/field.h>
#include <data/format.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <memory>

namespace ore::host {

using ore::data::FieldKind;

namespace {

QString g_reportsDir;
QString g_shippedDir;

const QString kExtension = QStringLiteral(".orl");

// Page geometry in points (A4) and the heights of the bands.
constexpr double kMargin = 28;
constexpr double kPageHeaderH = 62;
constexpr double kFooterH = 16;
constexpr double kDetailH = 12;
constexpr double kGroupHeaderH = 17;
constexpr double kTotalH = 14;

QFont fonte(int pixels, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// "%s" placeholders of the catalogue texts, filled in order.
QString formatS(QString text, const QStringList& args) {
    for (const QString& a : args) {
        const int at = text.indexOf(QLatin1String("%s"));
        if (at < 0) break;
        text.replace(at, 2, a);
    }
    return text;
}

FieldKind kindOf(const QString& name) {
    const QString k = name.trimmed().toLower();
    if (k == QLatin1String("numero")) return FieldKind::Float;
    if (k == QLatin1String("inteiro")) return FieldKind::Integer;
    if (k == QLatin1String("data")) return FieldKind::DateTime;
    return FieldKind::String;
}

Qt::Alignment alignmentOf(const QString& name) {
    const QString a = name.trimmed().toLower();
    if (a == QLatin1String("direita")) return Qt::AlignRight;
    if (a == QLatin1String("centro")) return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

// A query receives a date parameter as a date: SQLite keeps dates as 'YYYY-MM-DD' texts.
QVariant bindable(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid()) return QVariant(QMetaType::fromType<QString>());
        if (dt.time() == QTime(0, 0)) return dt.date();
    }
    return v;
}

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
    return out.isEmpty() ? QStringLiteral("relatorio") : out.left(40);
}

}  // namespace

// --- Parameters -----------------------------------------------------------------------------

void TReportParams::add(const QString& name) {
    if (!name.isEmpty() && !contains(name)) m_params.append(TADOIBParam(name.toUpper()));
}

bool TReportParams::contains(const QString& name) const {
    return find(name) != nullptr;
}

const TADOIBParam* TReportParams::find(const QString& name) const {
    for (const TADOIBParam& p : m_params)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

TADOIBParam& TReportParams::ParamByName(const QString& name) {
    for (TADOIBParam& p : m_params)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0) return p;
    throw ore::Error(QStringLiteral("Parâmetro %1 não encontrado.").arg(name));
}

QStringList TReportParams::names() const {
    QStringList out;
    for (const TADOIBParam& p : m_params) out << p.name();
    return out;
}

// --- Layout files ---------------------------------------------------------------------------

ReportLayout ReportLayout::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ore::Error(
            QStringLiteral("Não foi possível ler o relatório %1.").arg(QDir::toNativeSeparators(path)));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw ore::Error(QStringLiteral("O relatório %1 não é um arquivo de definição válido: %2.")
                             .arg(QFileInfo(path).fileName(), err.errorString()));
    const QJsonObject o = doc.object();
    ReportLayout l;
    l.file = path;
    l.title = o.value(QLatin1String("titulo")).toString(QFileInfo(path).completeBaseName());
    l.subtitle = o.value(QLatin1String("subtitulo")).toString();
    l.landscape = o.value(QLatin1String("orientacao")).toString() == QLatin1String("paisagem");
    const QJsonValue sql = o.value(QLatin1String("consulta"));
    if (sql.isArray())
        for (const QJsonValue& line : sql.toArray()) l.sql << line.toString();
    else if (sql.isString())
        l.sql = sql.toString().split(QLatin1Char('\n'));
    l.source = o.value(QLatin1String("fonte")).toString();
    for (const QJsonValue& v : o.value(QLatin1String("campos")).toArray()) {
        const QJsonObject f = v.toObject();
        l.fields.append({f.value(QLatin1String("nome")).toString().toUpper(),
                         f.value(QLatin1String("tipo")).toString(QStringLiteral("texto")),
                         f.value(QLatin1String("tamanho")).toInt(0)});
    }
    for (const QJsonValue& v : o.value(QLatin1String("parametros")).toArray())
        l.params << v.toString().toUpper();
    const QJsonObject filtro = o.value(QLatin1String("filtro")).toObject();
    for (auto it = filtro.begin(); it != filtro.end(); ++it)
        l.filter.insert(it.key().toUpper(), it.value().toString().toUpper());
    const QJsonObject grupo = o.value(QLatin1String("grupo")).toObject();
    l.groupField = grupo.value(QLatin1String("campo")).toString().toUpper();
    l.groupHeader = grupo.value(QLatin1String("cabecalho")).toString();
    const QJsonObject linha = grupo.value(QLatin1String("linhaTotal")).toObject();
    l.totalRowField = linha.value(QLatin1String("campo")).toString().toUpper();
    l.totalRowValue = linha.value(QLatin1String("valor")).toString();
    for (const QJsonValue& v : o.value(QLatin1String("colunas")).toArray()) {
        const QJsonObject c = v.toObject();
        ReportColumn col;
        col.field = c.value(QLatin1String("campo")).toString().toUpper();
        col.title = c.value(QLatin1String("titulo")).toString(col.field);
        col.width = c.value(QLatin1String("largura")).toDouble(10);
        col.format = c.value(QLatin1String("formato")).toString();
        col.mask = c.value(QLatin1String("mascara")).toString();
        col.maskByPersonType = c.value(QLatin1String("mascaraPessoa")).toString().toUpper();
        col.alignment = alignmentOf(c.value(QLatin1String("alinhamento")).toString());
        col.total = c.value(QLatin1String("total")).toBool(false);
        if (col.width <= 0) col.width = 1;
        l.columns.append(col);
    }
    if (l.columns.isEmpty())
        throw ore::Error(QStringLiteral("O relatório %1 não tem colunas.").arg(QFileInfo(path).fileName()));
    if (l.sql.join(QString()).trimmed().isEmpty() && l.source.isEmpty())
        throw ore::Error(QStringLiteral("O relatório %1 não tem consulta nem fonte de dados.")
                             .arg(QFileInfo(path).fileName()));
    return l;
}

TReportParams ReportLayout::parameters() const {
    TReportParams p;
    if (!sql.isEmpty()) {
        TADOIBQuery q;
        q.SQL = sql;
        for (const QString& n : q.paramNames()) p.add(n);
    }
    for (const QString& n : params) p.add(n);
    return p;
}

// --- Running a layout -----------------------------------------------------------------------

struct TReportDesignerDialog::Prepared {
    ReportLayout layout;
    TReportParams params;
    QHash<QString, FieldKind> kinds;
    QList<QVariantMap> rows;
};

namespace {

QString valueText(const QVariant& v, FieldKind kind, const ReportColumn* col, const QVariantMap& row) {
    if (!v.isValid() || v.isNull()) return {};
    QString text;
    switch (kind) {
        case FieldKind::Float:
            text = col && !col->format.isEmpty() ? ore::data::formatFloat(col->format, v.toDouble())
                                                 : ore::data::formatNumber(v.toDouble());
            break;
        case FieldKind::Integer:
            text = col && !col->format.isEmpty() ? ore::data::formatFloat(col->format, double(v.toLongLong()))
                                                 : QString::number(v.toLongLong());
            break;
        case FieldKind::DateTime: {
            const QDateTime dt = v.toDateTime();
            text = dt.toString(col && !col->format.isEmpty() ? col->format : QStringLiteral("dd/MM/yyyy"));
            break;
        }
        default:
            text = v.toString().trimmed();
    }
    if (col) {
        if (!col->maskByPersonType.isEmpty())
            text = ore::data::formatMaskText(PictPess(row.value(col->maskByPersonType).toString()), text);
        else if (!col->mask.isEmpty())
            text = ore::data::formatMaskText(col->mask, text);
    }
    return text;
}

QString paramText(const TADOIBParam& p) {
    const QVariant& v = p.value();
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy"));
    if (v.metaType().id() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    return v.toString();
}

// {NAME}: a field of the row (as its column shows it), else a parameter.
QString expand(const QString& tmpl, const TReportDesignerDialog::Prepared& r, const QVariantMap& row) {
    static const QRegularExpression re(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QString out;
    qsizetype last = 0;
    for (auto it = re.globalMatch(tmpl); it.hasNext();) {
        const auto m = it.next();
        out += tmpl.mid(last, m.capturedStart() - last);
        const QString name = m.captured(1).toUpper();
        if (row.contains(name)) {
            const ReportColumn* col = nullptr;
            for (const ReportColumn& c : r.layout.columns)
                if (c.field == name) col = &c;
            out += valueText(row.value(name), r.kinds.value(name, FieldKind::String), col, row);
        } else if (const TADOIBParam* p = r.params.find(name)) {
            out += paramText(*p);
        }
        last = m.capturedEnd();
    }
    return out + tmpl.mid(last);
}

struct Band {
    enum Kind { GroupHeader, Detail, TotalRow, GroupTotal, GrandTotal, Empty } kind;
    int row = -1;
    QString text;
    QHash<QString, double> sums;
    double height() const {
        switch (kind) {
            case GroupHeader:
                return kGroupHeaderH;
            case Detail:
                return kDetailH;
            case Empty:
                return kGroupHeaderH;
            default:
                return kTotalH;
        }
    }
};

class Renderer {
public:
    explicit Renderer(const TReportDesignerDialog::Prepared& r) : m_r(r) {
        m_page = r.layout.landscape ? QSizeF(842, 595) : QSizeF(595, 842);
        buildBands();
        paginate();
        m_printedAt = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    }

    QSizeF pageSize() const { return m_page; }
    int pageCount() const { return int(m_pages.size()); }

    // The painter is scaled to points, the page's top left at the origin.
    void paintPage(QPainter& p, int page) const {
        const double w = m_page.width() - 2 * kMargin;
        double y = kMargin;
        p.setPen(Qt::black);
        p.setFont(fonte(14, true));
        p.drawText(QRectF(kMargin, y, w, 18), Qt::AlignLeft | Qt::AlignVCenter, m_r.layout.title);
        p.setFont(fonte(7));
        p.drawText(QRectF(kMargin, y, w, 10), Qt::AlignRight | Qt::AlignTop,
                   QStringLiteral("Emitido em %1").arg(m_printedAt));
        y += 20;
        p.setFont(fonte(9));
        if (!m_r.layout.subtitle.isEmpty())
            p.drawText(QRectF(kMargin, y, w, 13), Qt::AlignLeft | Qt::AlignVCenter,
                       expand(m_r.layout.subtitle, m_r, {}));
        y += 18;
        p.drawLine(QPointF(kMargin, y), QPointF(kMargin + w, y));
        y += 6;
        p.fillRect(QRectF(kMargin, y, w, 14), QColor(225, 225, 225));
        p.setFont(fonte(8, true));
        paintCells(p, y, 14, [](const ReportColumn& c, int) { return c.title; });
        y = kMargin + kPageHeaderH;
        for (int b : m_pages[page]) {
            paintBand(p, m_bands[b], y, w);
            y += m_bands[b].height();
        }
        const double fy = m_page.height() - kMargin - kFooterH + 4;
        p.setPen(Qt::black);
        p.drawLine(QPointF(kMargin, fy), QPointF(kMargin + w, fy));
        p.setFont(fonte(7));
        p.drawText(QRectF(kMargin, fy + 2, w, 10), Qt::AlignLeft | Qt::AlignVCenter,
                   QFileInfo(m_r.layout.file).dir().dirName() + QStringLiteral(" - ") + m_r.layout.title);
        p.drawText(QRectF(kMargin, fy + 2, w, 10), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Página %1 de %2").arg(page + 1).arg(pageCount()));
    }

private:
    template <typename Text>
    void paintCells(QPainter& p, double y, double h, Text text) const {
        double total = 0;
        for (const ReportColumn& c : m_r.layout.columns) total += c.width;
        const double w = m_page.width() - 2 * kMargin;
        double x = kMargin;
        for (int i = 0; i < m_r.layout.columns.size(); ++i) {
            const ReportColumn& c = m_r.layout.columns[i];
            const double cw = w * c.width / total;
            const QRectF cell(x + 2, y, cw - 4, h);
            const QString t = p.fontMetrics().elidedText(text(c, i), Qt::ElideRight, int(cell.width()));
            p.drawText(cell, int(c.alignment) | Qt::AlignVCenter, t);
            x += cw;
        }
    }

    QString sumText(const Band& b, const ReportColumn& c) const {
        if (!c.total) return {};
        const FieldKind k = m_r.kinds.value(c.field, FieldKind::Float);
        return valueText(b.sums.value(c.field), k == FieldKind::Integer ? FieldKind::Float : k, &c, {});
    }

    void paintBand(QPainter& p, const Band& b, double y, double w) const {
        switch (b.kind) {
            case Band::GroupHeader:
                p.fillRect(QRectF(kMargin, y + 3, w, kGroupHeaderH - 4), QColor(240, 240, 240));
                p.setFont(fonte(9, true));
                p.drawText(QRectF(kMargin + 2, y + 3, w - 4, kGroupHeaderH - 4),
                           Qt::AlignLeft | Qt::AlignVCenter,
                           p.fontMetrics().elidedText(b.text, Qt::ElideRight, int(w - 4)));
                break;
            case Band::Detail:
            case Band::TotalRow: {
                const QVariantMap& row = m_r.rows[b.row];
                p.setFont(fonte(8, b.kind == Band::TotalRow));
                if (b.kind == Band::TotalRow)
                    p.drawLine(QPointF(kMargin, y + 1), QPointF(kMargin + w, y + 1));
                paintCells(p, y, b.height(), [&](const ReportColumn& c, int) {
                    return valueText(row.value(c.field), m_r.kinds.value(c.field, FieldKind::String), &c,
                                     row);
                });
                break;
            }
            case Band::GroupTotal:
            case Band::GrandTotal:
                p.setFont(fonte(8, true));
                p.drawLine(QPointF(kMargin, y + 1), QPointF(kMargin + w, y + 1));
                paintCells(p, y, b.height(), [&](const ReportColumn& c, int i) {
                    if (i == 0 && !c.total) return b.text;
                    return sumText(b, c);
                });
                break;
            case Band::Empty:
                p.setFont(fonte(9));
                p.drawText(QRectF(kMargin, y, w, kGroupHeaderH), Qt::AlignLeft | Qt::AlignVCenter, b.text);
                break;
        }
    }

    void buildBands() {
        const ReportLayout& l = m_r.layout;
        bool hasTotals = false;
        for (const ReportColumn& c : l.columns) hasTotals |= c.total;
        const bool totalRows = !l.totalRowField.isEmpty();
        QHash<QString, double> group, grand;
        auto add = [](QHash<QString, double>& s, const ReportLayout& lay, const QVariantMap& row) {
            for (const ReportColumn& c : lay.columns)
                if (c.total) s[c.field] += row.value(c.field).toDouble();
        };
        auto closeGroup = [&]() {
            if (hasTotals && !totalRows)
                m_bands.append({Band::GroupTotal, -1, QStringLiteral("Total"), group});
            group.clear();
        };
        QVariant current;
        for (int i = 0; i < m_r.rows.size(); ++i) {
            const QVariantMap& row = m_r.rows[i];
            if (!l.groupField.isEmpty()) {
                const QVariant g = row.value(l.groupField);
                if (i == 0 || g != current) {
                    if (i > 0) closeGroup();
                    current = g;
                    int headerRow = i;
                    if (totalRows)
                        for (int j = i; j < m_r.rows.size() && m_r.rows[j].value(l.groupField) == g; ++j)
                            if (m_r.rows[j].value(l.totalRowField).toString().trimmed() == l.totalRowValue) {
                                headerRow = j;
                                break;
                            }
                    m_bands.append(
                        {Band::GroupHeader, i, expand(l.groupHeader, m_r, m_r.rows[headerRow]), {}});
                }
            }
            const bool isTotal =
                totalRows && row.value(l.totalRowField).toString().trimmed() == l.totalRowValue;
            m_bands.append({isTotal ? Band::TotalRow : Band::Detail, i, {}, {}});
            if (!isTotal) {
                add(group, l, row);
                add(grand, l, row);
            }
        }
        if (m_r.rows.isEmpty()) {
            m_bands.append({Band::Empty, -1, QStringLiteral("Nenhum registro encontrado."), {}});
            return;
        }
        if (!l.groupField.isEmpty()) closeGroup();
        if (hasTotals) m_bands.append({Band::GrandTotal, -1, QStringLiteral("Total geral"), grand});
    }

    void paginate() {
        const double room = m_page.height() - 2 * kMargin - kPageHeaderH - kFooterH;
        QList<int> page;
        double used = 0;
        for (int i = 0; i < m_bands.size(); ++i) {
            double need = m_bands[i].height();
            // A group header does not stay alone at the foot of a page.
            if (m_bands[i].kind == Band::GroupHeader && i + 1 < m_bands.size())
                need += m_bands[i + 1].height();
            if (!page.isEmpty() && used + need > room) {
                m_pages.append(page);
                page.clear();
                used = 0;
            }
            page.append(i);
            used += m_bands[i].height();
        }
        m_pages.append(page);
    }

    const TReportDesignerDialog::Prepared& m_r;
    QSizeF m_page;
    QList<Band> m_bands;
    QList<QList<int>> m_pages;
    QString m_printedAt;
};

// Printer or PDF file.
class DlgImprimir : public QDialog {
public:
    DlgImprimir(QWidget* parent, const QString& defaultFile) : QDialog(parent) {
        setObjectName(QStringLiteral("dlgImprimir"));
        setWindowTitle(QStringLiteral("Imprimir relatório"));
        auto* form = new QFormLayout(this);
        cbbDestino = new QComboBox(this);
        cbbDestino->setObjectName(QStringLiteral("cbbDestino"));
        cbbDestino->addItem(QStringLiteral("Arquivo PDF"));
        for (const QString& name : QPrinterInfo::availablePrinterNames()) cbbDestino->addItem(name);
        edtArquivo = new QLineEdit(defaultFile, this);
        edtArquivo->setObjectName(QStringLiteral("edtArquivo"));
        edtArquivo->setMinimumWidth(320);
        form->addRow(QStringLiteral("Destino:"), cbbDestino);
        form->addRow(QStringLiteral("Arquivo:"), edtArquivo);
        auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        form->addRow(botoes);
        connect(botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(cbbDestino, &QComboBox::currentIndexChanged, this,
                [this](int i) { edtArquivo->setEnabled(i == 0); });
    }
    QComboBox* cbbDestino;
    QLineEdit* edtArquivo;
};

}  // namespace

// --- The designer ---------------------------------------------------------------------------

TReportDesignerDialog::TReportDesignerDialog(QObject* parent) : QObject(parent) {}
TReportDesignerDialog::~TReportDesignerDialog() = default;

QString TReportDesignerDialog::reportsDir() {
    if (!g_reportsDir.isEmpty()) return g_reportsDir;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("reports"));
}

void TReportDesignerDialog::setReportsDir(const QString& dir) {
    g_reportsDir = dir;
}

QString TReportDesignerDialog::shippedReportsDir() {
    if (!g_shippedDir.isEmpty()) return g_shippedDir;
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
    m_code = clean;
}

QString TReportDesignerDialog::directory() const {
    return QDir(reportsDir()).filePath(m_code);
}

QStringList TReportDesignerDialog::reportFiles() const {
    if (m_code.isEmpty()) return {};
    QDir dir(directory());
    if (!dir.exists()) {
        // First use on this machine: start from the layouts shipped with the program.
        QDir shipped(QDir(shippedReportsDir()).filePath(m_code));
        if (shipped.exists() && QDir().mkpath(dir.path()))
            for (const QString& f : shipped.entryList({QStringLiteral("*") + kExtension}, QDir::Files))
                QFile::copy(shipped.filePath(f), dir.filePath(f));
    }
    QStringList out;
    for (const QString& f : dir.entryList({QStringLiteral("*") + kExtension}, QDir::Files, QDir::Name))
        out << dir.filePath(f);
    return out;
}

QStringList TReportDesignerDialog::reportNames() const {
    QStringList out;
    for (const QString& f : reportFiles()) {
        QString title = QFileInfo(f).completeBaseName();
        QFile file(f);
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
            title = doc.object().value(QLatin1String("titulo")).toString(title);
        }
        out << title;
    }
    return out;
}

void TReportDesignerDialog::addDataSource(ore::data::DataSource* source) {
    m_sources.append(source);
}

bool TReportDesignerDialog::ExistParam(const TReportParams& params, const QString& name) const {
    return params.contains(name);
}

void TReportDesignerDialog::missingLayout() const {
    const QString text = Messages ? Messages->Msg(QStringLiteral("Arq_Rel_Err"))
                                  : QStringLiteral(
                                        "O arquivo contendo a definição do relatório de código '%s' "
                                        "não foi encontrado no diretório '%s'.");
    MensErro(formatS(text, {m_code, QDir::toNativeSeparators(directory())}), true);
    throw ore::Abort();
}

ReportLayout TReportDesignerDialog::layoutAt(int index) const {
    const QStringList files = reportFiles();
    if (index < 0 || index >= files.size() || !QFileInfo::exists(files[index])) missingLayout();
    return ReportLayout::load(files[index]);
}

TReportDesignerDialog::Prepared TReportDesignerDialog::prepare(int index) {
    Prepared r;
    m_lastRowCount = 0;
    r.layout = layoutAt(index);
    r.params = r.layout.parameters();
    bool handled = false;
    if (BeforeGetQueryParams) BeforeGetQueryParams(r.params, handled);

    if (!r.layout.sql.join(QString()).trimmed().isEmpty()) {
        TADOIBQuery q(QStringLiteral("qryRelatorio"));
        q.SQL = r.layout.sql;
        for (const ReportField& f : r.layout.fields) q.addField(f.name, kindOf(f.kind), f.size);
        for (const QString& n : q.paramNames())
            q.ParamByName(n).setValue(bindable(r.params.ParamByName(n).value()));
        q.Open();
        ore::data::ClientDataSet& ds = q.Query();
        for (int i = 0; i < ds.fieldCount(); ++i)
            r.kinds.insert(ds.field(i).fieldName().toUpper(), ds.field(i).kind());
        for (int row = 0; row < ds.recordCount(); ++row) {
            QVariantMap m;
            for (int i = 0; i < ds.fieldCount(); ++i)
                m.insert(ds.field(i).fieldName().toUpper(), ds.valueAt(row, i));
            r.rows.append(m);
        }
        m_lastRowCount = int(r.rows.size());
        return r;
    }

    ore::data::DataSource* source = nullptr;
    for (const auto& s : m_sources)
        if (s && s->name().compare(r.layout.source, Qt::CaseInsensitive) == 0) source = s;
    if (!source)
        throw ore::Error(
            QStringLiteral("A fonte de dados %1 do relatório não existe nesta tela.").arg(r.layout.source));
    ore::data::ClientDataSet* ds = source->dataSet();
    if (!ds || !ds->active()) return r;
    for (int i = 0; i < ds->fieldCount(); ++i)
        r.kinds.insert(ds->field(i).fieldName().toUpper(), ds->field(i).kind());
    for (int row = 0; row < ds->recordCount(); ++row) {
        QVariantMap m;
        for (int i = 0; i < ds->fieldCount(); ++i)
            m.insert(ds->field(i).fieldName().toUpper(), ds->valueAt(row, i));
        bool keep = true;
        for (auto it = r.layout.filter.begin(); it != r.layout.filter.end() && keep; ++it) {
            const TADOIBParam* p = r.params.find(it.value());
            const QString wanted = p ? p->value().toString().trimmed() : QString();
            if (!wanted.isEmpty() && m.value(it.key()).toString().trimmed() != wanted) keep = false;
        }
        if (keep) r.rows.append(m);
    }
    m_lastRowCount = int(r.rows.size());
    return r;
}

namespace {

int paint(const TReportDesignerDialog::Prepared& r, QPrinter& printer) {
    Renderer render(r);
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(r.layout.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDocName(r.layout.title);
    printer.setCreator(QStringLiteral("ORE08100"));
    QPainter p;
    if (!p.begin(&printer))
        throw ore::Error(QStringLiteral("Não foi possível iniciar a impressão do relatório."));
    const double scale = printer.resolution() / 72.0;
    p.scale(scale, scale);
    for (int i = 0; i < render.pageCount(); ++i) {
        if (i > 0) printer.newPage();
        render.paintPage(p, i);
    }
    p.end();
    return render.pageCount();
}

}  // namespace

int TReportDesignerDialog::printToPdf(int index, const QString& pdfPath) {
    const Prepared r = prepare(index);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    const int pages = paint(r, printer);
    if (!QFileInfo::exists(pdfPath))
        throw ore::Error(
            QStringLiteral("Não foi possível gravar o arquivo %1.").arg(QDir::toNativeSeparators(pdfPath)));
    return pages;
}

QList<QImage> TReportDesignerDialog::renderPages(int index, double zoom) {
    const Prepared r = prepare(index);
    Renderer render(r);
    const double scale = zoom * 96.0 / 72.0;
    QList<QImage> out;
    for (int i = 0; i < render.pageCount(); ++i) {
        QImage img(int(render.pageSize().width() * scale), int(render.pageSize().height() * scale),
                   QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(scale, scale);
        render.paintPage(p, i);
        p.end();
        out.append(img);
    }
    return out;
}

void TReportDesignerDialog::Print(int index) {
    const ReportLayout l = layoutAt(index);
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    DlgImprimir dlg(Owner, QDir(docs.isEmpty() ? QDir::homePath() : docs)
                               .filePath(QStringLiteral("%1-%2.pdf").arg(m_code, slug(l.title))));
    if (hostUi().runModal(dlg) != mrOk) throw ore::Abort();
    if (dlg.cbbDestino->currentIndex() == 0) {
        const QString path = dlg.edtArquivo->text().trimmed();
        if (path.isEmpty()) MensErro(QStringLiteral("Informe o arquivo PDF de destino."), true);
        m_lastDestination = path;
        printToPdf(index, path);
        return;
    }
    const QString name = dlg.cbbDestino->currentText();
    m_lastDestination = name;
    const Prepared r = prepare(index);
    QPrinter printer(QPrinterInfo::printerInfo(name), QPrinter::HighResolution);
    paint(r, printer);
}

void TReportDesignerDialog::Preview(int index) {
    const QList<QImage> pages = renderPages(index);
    const ReportLayout l = layoutAt(index);
    QDialog dlg(Owner);
    dlg.setObjectName(QStringLiteral("dlgVisualizar"));
    dlg.setWindowTitle(QStringLiteral("Visualizar - %1").arg(l.title));
    dlg.setProperty("paginas", int(pages.size()));
    auto* layout = new QVBoxLayout(&dlg);
    auto* scroll = new QScrollArea(&dlg);
    auto* conteudo = new QWidget(scroll);
    auto* paginas = new QVBoxLayout(conteudo);
    for (int i = 0; i < pages.size(); ++i) {
        auto* img = new QLabel(conteudo);
        img->setObjectName(QStringLiteral("pagina%1").arg(i + 1));
        img->setPixmap(QPixmap::fromImage(pages[i]));
        img->setFrameShape(QFrame::Box);
        paginas->addWidget(img, 0, Qt::AlignHCenter);
    }
    scroll->setWidget(conteudo);
    scroll->setBackgroundRole(QPalette::Dark);
    layout->addWidget(scroll, 1);
    auto* info = new QLabel(QStringLiteral("%1 página(s)").arg(pages.size()), &dlg);
    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
    botoes->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    connect(botoes, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto* rodape = new QHBoxLayout;
    rodape->addWidget(info, 1);
    rodape->addWidget(botoes);
    layout->addLayout(rodape);
    dlg.resize(880, 760);
    hostUi().runModal(dlg);
}

int TReportDesignerDialog::SaveAs(int index) {
    const ReportLayout l = layoutAt(index);
    QDialog dlg(Owner);
    dlg.setObjectName(QStringLiteral("dlgNovoTitulo"));
    dlg.setWindowTitle(Messages ? Messages->Msg(QStringLiteral("NovoCaption"))
                                : QStringLiteral("Título do relatório"));
    auto* form = new QVBoxLayout(&dlg);
    form->addWidget(new QLabel(Messages ? Messages->Msg(QStringLiteral("NovoPrompt"))
                                        : QStringLiteral("Informe o título do relatório:"),
                               &dlg));
    auto* edt = new QLineEdit(l.title, &dlg);
    edt->setObjectName(QStringLiteral("edtTitulo"));
    edt->setMaxLength(80);
    edt->setMinimumWidth(300);
    form->addWidget(edt);
    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(botoes, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(botoes, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addWidget(botoes);
    if (hostUi().runModal(dlg) != mrOk) return -1;
    const QString title = edt->text().trimmed();
    if (title.isEmpty()) return -1;

    QFile in(l.file);
    if (!in.open(QIODevice::ReadOnly)) missingLayout();
    QJsonObject o = QJsonDocument::fromJson(in.readAll()).object();
    o.insert(QStringLiteral("titulo"), title);

    // The copy goes after every existing layout, so the positions of the others stay as they are.
    int next = 1;
    static const QRegularExpression lead(QStringLiteral("^(\\d+)"));
    const QStringList files = reportFiles();
    for (const QString& f : files) {
        const auto m = lead.match(QFileInfo(f).fileName());
        if (m.hasMatch()) next = qMax(next, m.captured(1).toInt() + 1);
    }
    QString name = QStringLiteral("%1-%2%3").arg(next, 2, 10, QLatin1Char('0')).arg(slug(title), kExtension);
    QSaveFile out(QDir(directory()).filePath(name));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(o).toJson(QJsonDocument::Indented)) < 0 ||
        !out.commit())
        MensErro(QStringLiteral("Não foi possível gravar o relatório %1 em %2.")
                     .arg(title, QDir::toNativeSeparators(directory())),
                 true);
    return int(reportFiles().indexOf(out.fileName()));
}

}  // namespace ore::host
