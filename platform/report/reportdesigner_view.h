#pragma once

// The pages of a run, one under the other, painted only where they are seen: the preview's and the
// layout editor's view.

#include "reportdesigner.h"
#include "reportexport.h"

#include <QAbstractScrollArea>
#include <QSet>

#include <memory>

namespace ore::report {

class ORE_REPORT_EXPORT ReportPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum Mode { Fixed, FitWidth, FitPage };

    explicit ReportPageView(QWidget* parent = nullptr);

    void setRun(std::shared_ptr<const ReportRun> run);  // keeps the page shown
    const ReportRun* run() const { return m_run.get(); }
    int pageCount() const;
    int currentPage() const;  // from 0
    void setPage(int page);
    double zoom() const { return m_zoom; }  // 1 = 96 dpi
    Mode mode() const { return m_mode; }
    void setZoom(double zoom);
    void setFit(Mode mode);
    void zoomIn();
    void zoomOut();
    // The pages painted since the view was given its run (it keeps no images of them).
    int paintedPages() const { return int(m_painted.size()); }

Q_SIGNALS:
    void pageChanged(int page);
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QSize pagePixels() const;
    int pageTop(int page) const;
    void relayout();
    void fitZoom();
    void applyZoom(double zoom);

    std::shared_ptr<const ReportRun> m_run;
    double m_zoom = 1.0;
    Mode m_mode = FitWidth;
    int m_lastPage = 0;
    QSet<int> m_painted;
};

}  // namespace ore::report
