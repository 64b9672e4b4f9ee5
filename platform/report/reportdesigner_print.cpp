/*
 * Asks where a report should go and sends the chosen pages there. printRun shows DlgImprimir and
 * then takes one of three routes: a PDF through writeAndTell, a queue that printQueue knows
 * through printThroughQueue, or painting straight onto a QPrinter with paintPages. Page numbers
 * are counted from 1 with both ends included, and 0 means an open end until pageRange settles it;
 * ReportRun itself counts pages from 0. Cancelling the first dialog or the painting throws
 * ore::Abort, while turning back from the printer dialog or the PDF name returns to the first
 * dialog.
 */
#include "reportdesigner.h"

#include "reportdesigner_p.h"

#include <data/errors.h>
#include <widgets/accessibility.h>
#include <widgets/guard.h>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

namespace ore::report {

// --- Paged devices --------------------------------------------------------------------------

bool paintPages(ReportHost& host, const ReportRun& run, QPagedPaintDevice& device, QPainter& p, int first,
                int last, const QString& what) {
    // A run paints in units of 1/72 inch, so the painter is scaled to the device: at 600 dpi the
    // factor is 600 / 72, about 8.33.
    const double scale = device.logicalDpiX() / 72.0;
    Progress progress(host, what, last - first + 1);
    for (int i = first; i <= last; ++i) {
        // The painter is already on a blank sheet when this is called, so a new page is started
        // only between pages; a break before the first would leave an empty sheet.
        if (i > first) device.newPage();
        // Without save and restore the scale of one page would multiply into the next, and so
        // would its pen and font.
        p.save();
        p.scale(scale, scale);
        run.paintPage(p, i - 1);
        p.restore();
        // A false result leaves the painter open and the output half done; the caller has to
        // abandon both.
        if (!progress.step(i - first + 1)) return false;
    }
    return true;
}

// Turns a wish into real page numbers, with 0 or less meaning an open end. For 10 pages, (0, 0)
// becomes 1 to 10, (12, 15) becomes 10 to 10, and (5, 3) becomes 3 to 3. The last page is settled
// before the first is compared with it, so the order of these lines matters.
void pageRange(const ReportRun& run, int& first, int& last) {
    const int n = run.pageCount();
    if (first <= 0) first = 1;
    if (last <= 0 || last > n) last = n;
    if (first > last) first = last;
}

namespace {

// Printer or PDF file, and which pages.
class DlgImprimir : public QDialog {
public:
    DlgImprimir(ReportHost& host, QWidget* parent, const QString& defaultFile, int pages)
        : QDialog(parent), m_host(host) {
        setObjectName(QStringLiteral("dlgImprimir"));
        setWindowTitle(QStringLiteral("Imprimir relatório"));
        auto* form = new QFormLayout(this);
        cbbDestino = new QComboBox(this);
        cbbDestino->setObjectName(QStringLiteral("cbbDestino"));
        // The order of these two items is a rule: toPdf and the handler below both take index 0 to
        // be the PDF file.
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
        // Both radio buttons have the dialog as parent, which makes them exclusive: checking one
        // clears the other.
        rbtIntervalo = new QRadioButton(QStringLiteral("De"), this);
        rbtIntervalo->setObjectName(QStringLiteral("rbtIntervalo"));
        spnDe = new QSpinBox(this);
        spnDe->setObjectName(QStringLiteral("spnDe"));
        spnAte = new QSpinBox(this);
        spnAte->setObjectName(QStringLiteral("spnAte"));
        // At least 1 as the upper bound keeps the range valid even for a count of 0.
        for (QSpinBox* s : {spnDe, spnAte}) s->setRange(1, qMax(1, pages));
        // Set before valueChanged is connected below; done later, it would check rbtIntervalo and
        // the dialog would open on a range instead of all pages.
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
        connect(cbbDestino, &QComboBox::currentIndexChanged, this, [this](int i) {
            edtArquivo->setEnabled(i == 0);
            btnEscolher->setEnabled(i == 0);
        });
        connect(btnEscolher, &QPushButton::clicked, this, [this] {
            ore::widgets::guarded([this] {
                const QString chosen =
                    m_host.saveFileName(QStringLiteral("Salvar relatório em PDF"), edtArquivo->text(),
                                        QStringLiteral("Arquivos PDF (*.pdf)"));
                // An empty name means nothing was chosen, so the name already in the field stays.
                if (!chosen.isEmpty()) edtArquivo->setText(chosen);
            });
        });
        // Changing either number is taken as asking for a range, which saves a click on the radio
        // button.
        connect(spnDe, &QSpinBox::valueChanged, this, [this] { rbtIntervalo->setChecked(true); });
        connect(spnAte, &QSpinBox::valueChanged, this, [this] { rbtIntervalo->setChecked(true); });
        edtArquivo->setAccessibleName(QStringLiteral("Arquivo"));
        spnDe->setAccessibleName(QStringLiteral("Página inicial"));
        spnAte->setAccessibleName(QStringLiteral("Página final"));
        ore::widgets::nameControls(this);
    }

    bool toPdf() const { return cbbDestino->currentIndex() == 0; }
    // 0 stands for all pages, which is what pageRange expects of an open end; the spin boxes count
    // only while the range is checked.
    int first() const { return rbtIntervalo->isChecked() ? spnDe->value() : 0; }
    int last() const { return rbtIntervalo->isChecked() ? spnAte->value() : 0; }

    // The widgets are children of the dialog and go with it. They are public because printRun
    // reads the file name straight from edtArquivo.
    QComboBox* cbbDestino;
    QLineEdit* edtArquivo;
    QPushButton* btnEscolher;
    QRadioButton* rbtTodas;
    QRadioButton* rbtIntervalo;
    QSpinBox* spnDe;
    QSpinBox* spnAte;

private:
    // Held by reference and used when the file button is clicked, so the host must outlive the
    // dialog.
    ReportHost& m_host;
};

}  // namespace

// --- Printer --------------------------------------------------------------------------------

void TReportDesignerDialog::printRun(const ReportRun& run) {
    // Built once, outside the loop, so the destination, name and range are still there when a
    // later step comes back to this dialog.
    DlgImprimir dlg(m_host, dialogOwner(), defaultPdfPath(run.layout()), run.pageCount());
    for (;;) {
        if (!m_host.runModal(dlg)) throw ore::Abort();
        if (dlg.toPdf()) {
            // A local copy goes to pdfDestination, so the field keeps the text as it was typed.
            QString path = dlg.edtArquivo->text();
            if (!pdfDestination(path)) continue;  // not replaced: the person picks another name
            writeAndTell(run, path, dlg.first(), dlg.last());
            return;
        }
        // A new printer on each turn, so that nothing chosen in an abandoned printer dialog
        // carries over.
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(run.layout().title);
        printer.setCreator(QStringLiteral("ORE08100"));
        // The run leaves its own margins around what it paints, so the device must add none: full
        // page and zero margins put the origin at the corner of the paper.
        printer.setFullPage(true);
        printer.setPageLayout(QPageLayout(
            QPageSize(QPageSize::A4), run.layout().landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
            QMarginsF(0, 0, 0, 0)));
        // Carries the range from the first dialog into the printer dialog as a starting value; the
        // range read back after that dialog is the one that prints.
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
        // Unlike cancelling the first dialog, this goes back to it instead of ending the whole
        // print.
        if (!m_host.runModal(choose)) continue;
        // Both stay 0 unless a page range was picked, and pageRange then turns them into the whole
        // report.
        int first = 0, last = 0;
        if (printer.printRange() == QPrinter::PageRange) {
            first = printer.fromPage();
            last = printer.toPage();
        }
        pageRange(run, first, last);
        const bool toFile = !printer.outputFileName().isEmpty();
        // With no print system, Qt has no printer's name: the text still says which one was meant.
        const QString name = toFile                            ? printer.outputFileName()
                             : printer.printerName().isEmpty() ? QStringLiteral("padrão do sistema")
                                                               : printer.printerName();
        // Recorded before anything is sent, so it names the destination even when the sending
        // fails.
        m_lastDestination = name;
        if (!toFile) {
            // Output to a file has no queue to ask, and a printer that printQueue does not know
            // falls through to the direct painting below.
            if (const std::optional<PrintQueue> queue = printQueue(printer.printerName())) {
                JobOptions options;
                options.copies = printer.copyCount();
                options.collate = printer.collateCopies();
                switch (printer.duplex()) {
                    case QPrinter::DuplexNone:
                        options.sides = QStringLiteral("one-sided");
                        break;
                    case QPrinter::DuplexLongSide:
                        options.sides = QStringLiteral("two-sided-long-edge");
                        break;
                    case QPrinter::DuplexShortSide:
                        options.sides = QStringLiteral("two-sided-short-edge");
                        break;
                    default:  // as the queue is set up
                        break;
                }
                printThroughQueue(run, name, *queue, options, first, last);
                return;
            }
        }
        QPainter p;
        if (!p.begin(&printer))
            fail(m_host, QStringLiteral("A impressora %1 não aceitou o relatório.").arg(name));
        // Copies the printer cannot make itself are painted again.
        const int copies = printer.supportsMultipleCopies() ? 1 : qMax(1, printer.copyCount());
        // Three copies of pages 2 to 4 on a printer without copy support are painted as 2, 3, 4,
        // 2, 3, 4, 2, 3, 4; one with support gets a single pass.
        for (int c = 0; c < copies; ++c) {
            // paintPages starts no page before its first one, so the break between two copies is
            // made here.
            if (c > 0) printer.newPage();
            if (!paintPages(m_host, run, printer, p, first, last,
                            QStringLiteral("Imprimindo em %1...").arg(name))) {
                // Aborted before the painter ends, because ending it first would complete the job
                // with the pages painted so far.
                printer.abort();
                p.end();
                throw ore::Abort();
            }
        }
        // The painter has to end before the state is read, since closing the job can itself fail.
        if (!p.end() || printer.printerState() == QPrinter::Error)
            fail(m_host, QStringLiteral("A impressora %1 não aceitou o relatório.").arg(name));
        m_host.showInformation(QStringLiteral("Relatório enviado para %1 (%2 página(s)).")
                                   .arg(nativePath(name))
                                   .arg(last - first + 1));
        return;
    }
}

// A CUPS queue: refused before anything is sent when it takes no jobs; else the pages go as one PDF
// job, and the job's number and state say what became of it.
void TReportDesignerDialog::printThroughQueue(const ReportRun& run, const QString& name,
                                              const PrintQueue& queue, const JobOptions& options, int first,
                                              int last) {
    // Carries its own separator, so the message reads well both with a reason and without one.
    const QString why = queue.reason.isEmpty() ? QString() : QStringLiteral(": ") + queue.reason;
    if (!queue.accepting)
        fail(m_host,
             QStringLiteral("A impressora %1 não está aceitando trabalhos%2. O relatório não foi enviado.")
                 .arg(name, why));
    // The directory and the PDF in it are deleted when this function is left, by return or by
    // exception, so sendToQueue must be done with the file when it returns.
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(m_host, QStringLiteral("Não foi possível preparar o relatório para a impressora %1.").arg(name));
    const QString pdf = dir.filePath(QStringLiteral("relatorio.pdf"));
    writePdf(run, pdf, first, last);
    const SentJob job = sendToQueue(name, pdf, run.layout().title, options);
    // Only a positive id stands for a job; otherwise job.error holds the text to show.
    if (job.id <= 0)
        fail(m_host, QStringLiteral("A impressora %1 recusou o relatório: %2.").arg(name, job.error));
    const QString sent = QStringLiteral("Relatório enviado para %1 (trabalho %2, %3 página(s))")
                             .arg(name)
                             .arg(job.id)
                             .arg(last - first + 1);
    // The state is asked once, right after sending, so a job that fails later is not reported
    // here.
    switch (jobState(name, job.id)) {
        // The two failing cases have no break: they count on fail not returning.
        case JobState::Refused:
            fail(m_host,
                 QStringLiteral("A impressora %1 recusou o relatório (trabalho %2).").arg(name).arg(job.id));
        case JobState::Failed:
            fail(m_host, QStringLiteral("A impressão do relatório falhou na impressora %1 (trabalho %2).")
                             .arg(name)
                             .arg(job.id));
        case JobState::Waiting: {
            // Asked again because the queue passed in was read before the job was sent and may
            // have stopped since.
            const std::optional<PrintQueue> now = printQueue(name);
            if (now && now->stopped) {
                const QString reason =
                    now->reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(now->reason);
                // Both values go into a single arg call, so a percent sign with a digit inside the
                // first text is not taken for a place to fill.
                m_host.showInformation(
                    QStringLiteral(
                        "%1, mas a impressora está parada%2: o trabalho aguarda na fila até que ela volte "
                        "a imprimir.")
                        .arg(sent, reason));
            } else {
                m_host.showInformation(sent + QStringLiteral("; o trabalho aguarda na fila."));
            }
            return;
        }
        default:
            m_host.showInformation(sent + u'.');
    }
}

}  // namespace ore::report
