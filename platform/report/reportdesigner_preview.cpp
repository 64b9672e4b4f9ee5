// The preview window: pages painted as they come into view, never kept as images, so that a report
// of a thousand pages opens at once and costs no more memory than one of ten.

#include "reportdesigner_p.h"
#include "reportdesigner_view.h"

#include <widgets/accessibility.h>
#include <widgets/guard.h>

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace ore::report {

namespace {
// Pixels around and between the pages, the same at any zoom.
constexpr int kGap = 16;
// Page sizes are in points, 72 to the inch, and the screen is taken at 96 pixels to the inch.
constexpr double kPixelsPerPoint = 96.0 / 72.0;
// Must stay in ascending order: zoomIn takes the first larger entry and zoomOut, searching
// backwards, the first smaller one.
const double kZooms[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
}  // namespace

// --- Page view ------------------------------------------------------------------------------

ReportPageView::ReportPageView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("pgvPaginas"));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(40);
    // Scrolling inside one page stays silent. m_lastPage is shared with setPage, so the same page
    // is not announced twice in a row.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        const int now = currentPage();
        if (now != m_lastPage) {
            m_lastPage = now;
            Q_EMIT pageChanged(now);
        }
    });
}

// The page number is read from the old run and set again on the new one, where setPage clamps it
// if the new run is shorter.
void ReportPageView::setRun(std::shared_ptr<const ReportRun> run) {
    const int keep = currentPage();
    m_run = std::move(run);
    m_painted.clear();
    relayout();
    setPage(keep);
    viewport()->update();
}

int ReportPageView::pageCount() const {
    return m_run ? m_run->pageCount() : 0;
}

// Rounded to whole pixels in this one place, so that scrolling, page lookup and painting agree. A
// height of 842 points at zoom 1 gives 1122.67, hence 1123 pixels.
QSize ReportPageView::pagePixels() const {
    if (!m_run) return {};
    const QSizeF pt = m_run->pageSize();
    return QSize(int(std::lround(pt.width() * m_zoom * kPixelsPerPoint)),
                 int(std::lround(pt.height() * m_zoom * kPixelsPerPoint)));
}

// Leaves any fit mode, so later resizes keep this zoom. The mode is set before applyZoom because
// listeners to zoomChanged read it.
void ReportPageView::setZoom(double zoom) {
    m_mode = Fixed;
    applyZoom(qBound(0.1, zoom, 8.0));
}

void ReportPageView::setFit(Mode mode) {
    m_mode = mode;
    fitZoom();
}

// From a fitted 0.87 this goes to 1.0; beyond the table it multiplies, 2.0 to 2.5. The margin of
// 0.01 makes 0.995 count as 1.0, so the step is a visible one. The result is a fixed zoom.
void ReportPageView::zoomIn() {
    for (double z : kZooms)
        if (z > m_zoom + 0.01) return setZoom(z);
    setZoom(m_zoom * 1.25);
}

void ReportPageView::zoomOut() {
    for (auto it = std::rbegin(kZooms); it != std::rend(kZooms); ++it)
        if (*it < m_zoom - 0.01) return setZoom(*it);
    setZoom(m_zoom / 1.25);
}

// Without a run only the mode stays recorded, and a later resize does the fitting. For a page 595
// points wide in a view of 900 pixels, (900 - 32) / 793.3 gives about 1.09. The lower bound also
// catches a view smaller than its gaps, where the room is negative.
void ReportPageView::fitZoom() {
    if (!m_run || m_mode == Fixed) return;
    const QSizeF pt = m_run->pageSize() * kPixelsPerPoint;
    const QSize room = viewport()->size() - QSize(2 * kGap, 2 * kGap);
    double z = room.width() / pt.width();
    if (m_mode == FitPage) z = std::min(z, room.height() / pt.height());
    applyZoom(qBound(0.1, z, 8.0));
}

// The current page must be read before m_zoom changes, since it is derived from the page height,
// and the scroll range must be renewed before setPage, or the old range would cut the new
// position. The view lands at the top of that page.
void ReportPageView::applyZoom(double zoom) {
    if (std::abs(zoom - m_zoom) < 1e-6) return;
    const int keep = currentPage();
    m_zoom = zoom;
    relayout();
    setPage(keep);
    viewport()->update();
    Q_EMIT zoomChanged(m_zoom);
}

// Ten pages of 1123 pixels need 10 * (1123 + 16) + 16 = 11406 pixels; a view 700 high can then
// scroll to 10706. When everything fits, the range is 0 to 0.
void ReportPageView::relayout() {
    const QSize page = pagePixels();
    const int n = pageCount();
    const int height = n * (page.height() + kGap) + kGap;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, std::max(0, page.width() + 2 * kGap - viewport()->width()));
}

int ReportPageView::pageTop(int page) const {
    return kGap + page * (pagePixels().height() + kGap);
}

// Returns 0 without a run, so callers need no check of their own. With pages 1123 high, a view of
// 700 and the bar at 2286, y is 2519 and (2519 - 8) / 1139 gives page 2, counted from 0.
int ReportPageView::currentPage() const {
    const int step = pagePixels().height() + kGap;
    if (step <= kGap || pageCount() == 0) return 0;
    // The page that holds the upper third of the view.
    const int y = verticalScrollBar()->value() + viewport()->height() / 3;
    return qBound(0, (y - kGap / 2) / step, pageCount() - 1);
}

// Any number is accepted and clamped, which lets callers pass currentPage() plus or minus one. The
// page is announced here as well because the bar may stop short of it: near the end of the report,
// with small pages, its handler can report an earlier one.
void ReportPageView::setPage(int page) {
    if (pageCount() == 0) return;
    page = qBound(0, page, pageCount() - 1);
    verticalScrollBar()->setValue(pageTop(page) - kGap / 2);
    if (page != m_lastPage) {
        m_lastPage = page;
        Q_EMIT pageChanged(page);
    }
}

void ReportPageView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    if (m_mode != Fixed) fitZoom();
    // Needed even after fitZoom, which does nothing when the zoom comes out the same, while the
    // ranges and page steps still depend on the new view size.
    relayout();
}

// Only the pages that meet the view are painted: the first is computed from the scroll position
// and the loop stops below the lower edge. The cost therefore does not grow with the length of the
// report.
void ReportPageView::paintEvent(QPaintEvent*) {
    if (!m_run) return;
    QPainter p(viewport());
    const QSize page = pagePixels();
    const int step = page.height() + kGap;
    const int top = verticalScrollBar()->value();
    // A narrow page is centred; a wide one starts at the gap and moves with the horizontal bar.
    const int x = std::max(kGap, (viewport()->width() - page.width()) / 2) - horizontalScrollBar()->value();
    const int first = std::max(0, (top - kGap) / step);
    for (int i = first; i < pageCount(); ++i) {
        const int y = pageTop(i) - top;
        if (y > viewport()->height()) break;
        const QRect r(x, y, page.width(), page.height());
        p.fillRect(r.translated(3, 3), QColor(0, 0, 0, 60));
        p.fillRect(r, Qt::white);
        // Keeps the clip, the shift and the scale of one page from reaching the next.
        p.save();
        p.setClipRect(r);
        // Moves in pixels, so it has to come before the scale; after that paintPage works in
        // points.
        p.translate(x, y);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(m_zoom * kPixelsPerPoint, m_zoom * kPixelsPerPoint);
        m_run->paintPage(p, i);
        p.restore();
        // Holds the pages painted since the last setRun, which empties it.
        m_painted.insert(i);
    }
}

void ReportPageView::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // Home and End without Ctrl, like keys not listed, go on to the base class.
    switch (e->key()) {
        case Qt::Key_PageDown:
            setPage(currentPage() + 1);
            return;
        case Qt::Key_PageUp:
            setPage(currentPage() - 1);
            return;
        case Qt::Key_Home:
            if (ctrl) return setPage(0);
            break;
        case Qt::Key_End:
            if (ctrl) return setPage(pageCount() - 1);
            break;
        case Qt::Key_Plus:
        // On many keyboards plus is the shifted equals key, so Ctrl with that key works without
        // Shift.
        case Qt::Key_Equal:
            if (ctrl) return zoomIn();
            break;
        case Qt::Key_Minus:
            if (ctrl) return zoomOut();
            break;
        default:
            break;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

void ReportPageView::wheelEvent(QWheelEvent* e) {
    if (e->modifiers() & Qt::ControlModifier) {
        e->angleDelta().y() > 0 ? zoomIn() : zoomOut();
        // Accepted here so that the same turn of the wheel does not also scroll a parent.
        e->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(e);
}

// --- The window -----------------------------------------------------------------------------

namespace {

// The window around a ReportPageView: its bar drives the view, and the view's signals bring the
// page box and zoom list up to date. It shares ownership of the run but only refers to the
// designer, which must outlive it.
class DlgVisualizar : public QDialog {
public:
    DlgVisualizar(TReportDesignerDialog& designer, std::shared_ptr<ReportRun> run, QWidget* owner)
        : QDialog(owner), m_designer(designer), m_run(std::move(run)) {
        setObjectName(QStringLiteral("dlgVisualizar"));
        setWindowTitle(QStringLiteral("Visualizar - %1").arg(m_run->layout().title));
        setProperty("paginas", m_run->pageCount());
        auto* layout = new QVBoxLayout(this);

        auto* barra = new QHBoxLayout;
        auto botao = [this, barra](const char* name, const QString& text, const QString& tip) {
            auto* b = new QToolButton(this);
            b->setObjectName(QString::fromLatin1(name));
            b->setText(text);
            b->setToolTip(tip);
            // The text is a symbol; the hint says what it does.
            b->setAccessibleName(ore::widgets::accessibleHintName(tip));
            b->setAccessibleDescription(tip);
            b->setAutoRaise(true);
            barra->addWidget(b);
            return b;
        };
        auto* primeira =
            botao("btnPrimeira", QStringLiteral("|◀"), QStringLiteral("Primeira página (Ctrl+Home)"));
        auto* anterior = botao("btnAnterior", QStringLiteral("◀"), QStringLiteral("Página anterior (PgUp)"));
        spnPagina = new QSpinBox(this);
        spnPagina->setObjectName(QStringLiteral("spnPagina"));
        // The upper limit is at least 1, so the range stays valid for a run without pages.
        spnPagina->setRange(1, std::max(1, m_run->pageCount()));
        // Without this, typing 12 would first jump to page 1.
        spnPagina->setKeyboardTracking(false);
        spnPagina->setAccessibleName(QStringLiteral("Página"));
        barra->addWidget(spnPagina);
        barra->addWidget(new QLabel(QStringLiteral("de %1").arg(m_run->pageCount()), this));
        auto* proxima = botao("btnProxima", QStringLiteral("▶"), QStringLiteral("Próxima página (PgDn)"));
        auto* ultima = botao("btnUltima", QStringLiteral("▶|"), QStringLiteral("Última página (Ctrl+End)"));
        barra->addSpacing(16);
        auto* menos = botao("btnMenosZoom", QStringLiteral("−"), QStringLiteral("Diminuir (Ctrl+-)"));
        cbbZoom = new QComboBox(this);
        cbbZoom->setObjectName(QStringLiteral("cbbZoom"));
        cbbZoom->setAccessibleName(QStringLiteral("Zoom"));
        for (double z : kZooms) cbbZoom->addItem(QStringLiteral("%1%").arg(int(z * 100)), z);
        // The negative values are marks for the two fit modes, not zooms; the handler below tells
        // them apart at -1.5.
        cbbZoom->addItem(QStringLiteral("Largura da página"), -1.0);
        cbbZoom->addItem(QStringLiteral("Página inteira"), -2.0);
        barra->addWidget(cbbZoom);
        auto* mais = botao("btnMaisZoom", QStringLiteral("+"), QStringLiteral("Aumentar (Ctrl++)"));
        barra->addStretch(1);
        auto comando = [this, barra](const char* name, const QString& text) {
            auto* b = new QPushButton(text, this);
            b->setObjectName(QString::fromLatin1(name));
            // In a dialog a push button is otherwise an automatic default, and Enter in the page
            // box would press one of these commands.
            b->setAutoDefault(false);
            barra->addWidget(b);
            return b;
        };
        auto* imprimir = comando("btnImprimir", QStringLiteral("Imprimir..."));
        auto* exportar = comando("btnExportar", QStringLiteral("Exportar PDF..."));
        auto* editar = comando("btnEditar", QStringLiteral("Editar modelo..."));
        auto* fechar = comando("btnFechar", QStringLiteral("Fechar"));
        layout->addLayout(barra);

        view = new ReportPageView(this);
        view->setAccessibleName(QStringLiteral("Páginas do relatório"));
        layout->addWidget(view, 1);
        lblPaginas = new QLabel(QStringLiteral("%1 página(s)").arg(m_run->pageCount()), this);
        lblPaginas->setObjectName(QStringLiteral("lblPaginas"));
        layout->addWidget(lblPaginas);

        // Set before there is a run, so only the mode is recorded; the zoom follows when the view
        // gets its size.
        view->setFit(ReportPageView::FitWidth);
        view->setRun(m_run);
        // The last entry but one is the page width, matching the mode set above: six zooms and two
        // fit modes make 8 entries, so index 6.
        cbbZoom->setCurrentIndex(cbbZoom->count() - 2);

        connect(primeira, &QToolButton::clicked, this, [this] { view->setPage(0); });
        connect(anterior, &QToolButton::clicked, this, [this] { view->setPage(view->currentPage() - 1); });
        connect(proxima, &QToolButton::clicked, this, [this] { view->setPage(view->currentPage() + 1); });
        connect(ultima, &QToolButton::clicked, this, [this] { view->setPage(view->pageCount() - 1); });
        // The box counts from 1 and the view from 0. The comparison avoids moving a view that
        // already shows the page, which would throw it back to the top of it.
        connect(spnPagina, &QSpinBox::valueChanged, this, [this](int v) {
            if (v - 1 != view->currentPage()) view->setPage(v - 1);
        });
        connect(view, &ReportPageView::pageChanged, this, [this](int page) {
            // Blocked because this change comes from the view; otherwise the box would send it
            // back as a request.
            const QSignalBlocker block(spnPagina);
            spnPagina->setValue(page + 1);
        });
        // activated reports only the person's choice, so the handler below can set the index
        // without coming back here.
        connect(cbbZoom, &QComboBox::activated, this, [this](int i) {
            const double z = cbbZoom->itemData(i).toDouble();
            if (z > 0)
                view->setZoom(z);
            else
                view->setFit(z < -1.5 ? ReportPageView::FitPage : ReportPageView::FitWidth);
        });
        connect(menos, &QToolButton::clicked, view, &ReportPageView::zoomOut);
        connect(mais, &QToolButton::clicked, view, &ReportPageView::zoomIn);
        connect(view, &ReportPageView::zoomChanged, this, [this](double z) {
            // In a fit mode the list keeps naming that mode, although the zoom changes with the
            // window.
            if (view->mode() != ReportPageView::Fixed) return;
            const QSignalBlocker block(cbbZoom);
            const int at = cbbZoom->findData(z);
            if (at >= 0) {
                cbbZoom->setCurrentIndex(at);
            } else {
                // A zoom outside the table, such as 2.5, has no entry; the selection is emptied
                // and the placeholder shows 250%.
                cbbZoom->setEditable(false);
                cbbZoom->setCurrentIndex(-1);
                cbbZoom->setPlaceholderText(QStringLiteral("%1%").arg(int(std::lround(z * 100))));
            }
        });
        connect(imprimir, &QPushButton::clicked, this,
                [this] { ore::widgets::guarded([this] { m_designer.printRun(*m_run); }); });
        // exportRun may end in ore::Error or ore::Abort, and an exception must not travel through
        // Qt's event loop, so the commands run inside guarded.
        connect(exportar, &QPushButton::clicked, this,
                [this] { ore::widgets::guarded([this] { m_designer.exportRun(*m_run); }); });
        connect(editar, &QPushButton::clicked, this,
                [this] { ore::widgets::guarded([this] { m_designer.editRun(m_run); }); });
        connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
        resize(900, 780);
        // The paging and zoom keys are handled by the view, so it gets the focus rather than the
        // first control of the bar.
        view->setFocus();
    }

    ReportPageView* view = nullptr;
    QSpinBox* spnPagina = nullptr;
    QComboBox* cbbZoom = nullptr;
    QLabel* lblPaginas = nullptr;

private:
    TReportDesignerDialog& m_designer;
    std::shared_ptr<ReportRun> m_run;
};

}  // namespace

// The dialog is a local object, so runModal may return only once the window is done with.
void runPreview(TReportDesignerDialog& designer, const std::shared_ptr<ReportRun>& run, QWidget* owner) {
    DlgVisualizar dlg(designer, run, owner);
    designer.host().runModal(dlg);
}

}  // namespace ore::report
