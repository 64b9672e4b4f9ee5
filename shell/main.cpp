// ore-shell: the host application that loads the modules.
#include "shellwindow.h"

#include <host/config.h>
#include <host/consist.h>
#include <host/loadbpl.h>
#include <host/qthostui.h>
#include <host/session.h>

#include <data/errors.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <functional>

namespace {

void installTranslations(QApplication& app) {
    const QLocale ptBR(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(ptBR);
    auto* qt = new QTranslator(&app);
    const QStringList dirs{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                           QStringLiteral("/usr/share/qt6/translations")};
    for (const QString& dir : dirs)
        if (qt->load(ptBR, QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
            app.installTranslator(qt);
            return;
        }
    std::fprintf(stderr, "ore-shell: traduções qtbase_pt_BR não encontradas\n");
}

// Scripted input for demonstrations without a person: "{Tab}", "{Enter}", "{Esc}", "{F9}", "{Del}",
// "{BS}" or plain characters, sent to the widget that has the focus at that moment.
void sendKeys(const QString& keys) {
    static const QHash<QString, int> named{
        {QStringLiteral("Tab"), Qt::Key_Tab},    {QStringLiteral("Enter"), Qt::Key_Return},
        {QStringLiteral("Esc"), Qt::Key_Escape}, {QStringLiteral("F9"), Qt::Key_F9},
        {QStringLiteral("Del"), Qt::Key_Delete}, {QStringLiteral("BS"), Qt::Key_Backspace},
        {QStringLiteral("Down"), Qt::Key_Down},  {QStringLiteral("Up"), Qt::Key_Up},
        {QStringLiteral("Space"), Qt::Key_Space}};
    auto send = [](int key, const QString& text) {
        QWidget* target = QApplication::focusWidget();
        if (!target) target = QApplication::activeModalWidget();
        if (!target) target = QApplication::activeWindow();
        if (!target) return;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        if (QWidget* now = QApplication::focusWidget()) QApplication::sendEvent(now, &release);
    };
    for (int i = 0; i < keys.size(); ++i) {
        if (keys[i] == QLatin1Char('{')) {
            const int end = int(keys.indexOf(QLatin1Char('}'), i));
            const QString name = keys.mid(i + 1, end - i - 1);
            if (end > i && named.contains(name)) {
                const int key = named.value(name);
                send(key, key == Qt::Key_Tab      ? QStringLiteral("\t")
                          : key == Qt::Key_Return ? QStringLiteral("\r")
                                                  : QString());
                i = end;
                continue;
            }
        }
        const QChar c = keys[i];
        send(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode(), QString(c));
    }
}

// The places where a scripted step looks for its control: the modal dialog that runs, if any,
// else every window.
QList<QWidget*> scriptRoots() {
    if (QWidget* modal = QApplication::activeModalWidget()) return {modal};
    return QApplication::topLevelWidgets();
}

template <typename T, typename Ok>
T* findNamed(const QString& name, Ok ok) {
    for (QWidget* root : scriptRoots())
        for (T* o : root->findChildren<T*>(name))
            if (ok(o)) return o;
    return nullptr;
}

bool usable(QWidget* w) {
    return w->isVisible() && w->isEnabled();
}

bool enabled(QAction* a) {
    return a->isEnabled();
}

// A demonstration or test drives the shell with --step KIND:VALUE, one after the other. Each step
// waits until what it needs is there (the control visible and enabled, the focus arrived), so a slow
// machine only makes the script slower. A step that cannot be done in time ends the shell with 3.
//   wait:NAME        NAME is there and enabled  wait-focus:NAME  the focus is on NAME
//   focus:NAME       puts the focus on NAME
//   keys:TEXT        types into the focus       click:NAME    clicks the button NAME
//   trigger:NAME     runs the menu item NAME    shot:FILE     saves the main window's picture
//   quit             ends the shell
class Script : public QObject {
public:
    Script(QStringList steps, std::function<void(const QString&)> save, std::function<void()> quit)
        : m_steps(std::move(steps)), m_save(std::move(save)), m_quit(std::move(quit)) {}

    static bool valid(const QString& step) {
        static const QStringList kinds{QStringLiteral("wait"),  QStringLiteral("wait-focus"),
                                       QStringLiteral("focus"), QStringLiteral("keys"),
                                       QStringLiteral("click"), QStringLiteral("trigger"),
                                       QStringLiteral("shot")};
        return step == QLatin1String("quit") || kinds.contains(step.section(QLatin1Char(':'), 0, 0));
    }

    void start() {
        if (m_steps.isEmpty()) return;
        m_since.start();
        tick();
    }

private:
    static constexpr qint64 kStepDeadlineMs = 30000;
    static constexpr int kLookMs = 20;

    // Runs the current step when it can. The next look is scheduled and the index moves on before the
    // step runs, because a step may open a modal dialog whose event loop must carry the script on.
    void tick() {
        if (m_next >= m_steps.size()) return;
        const QString step = m_steps.at(m_next);
        std::function<void()> action =
            ready(step.section(QLatin1Char(':'), 0, 0), step.section(QLatin1Char(':'), 1));
        if (!action && m_since.elapsed() > kStepDeadlineMs) {
            std::fprintf(stderr, "ore-shell: o passo %s não pôde ser feito a tempo\n",
                         step.toUtf8().constData());
            QApplication::exit(3);
            QApplication::closeAllWindows();
            return;
        }
        // Qt does not fire a timer again while its own handler runs, so each look is a timer of its own.
        QTimer::singleShot(kLookMs, this, &Script::tick);
        if (!action) return;
        ++m_next;
        m_since.start();
        action();
    }

    // The step's action once what it needs is there; empty while it must still wait.
    std::function<void()> ready(const QString& kind, const QString& value) {
        if (kind == QLatin1String("wait-focus")) {
            QWidget* f = QApplication::focusWidget();
            if (!f || f->objectName() != value) return {};
            return [] {};
        }
        if (kind == QLatin1String("wait")) {
            if (!findNamed<QWidget>(value, usable) && !findNamed<QAction>(value, enabled)) return {};
            return [] {};
        }
        if (kind == QLatin1String("focus")) {
            QWidget* w = findNamed<QWidget>(value, usable);
            if (!w) return {};
            return [w] { w->setFocus(Qt::TabFocusReason); };
        }
        if (kind == QLatin1String("keys")) {
            if (!QApplication::focusWidget()) return {};
            return [value] { sendKeys(value); };
        }
        if (kind == QLatin1String("click")) {
            QAbstractButton* b = findNamed<QAbstractButton>(value, usable);
            if (!b) return {};
            return [b] { b->click(); };
        }
        if (kind == QLatin1String("trigger")) {
            QAction* a = findNamed<QAction>(value, enabled);
            if (!a) return {};
            return [a] { a->trigger(); };
        }
        if (kind == QLatin1String("shot")) return [this, value] { m_save(value); };
        return m_quit;
    }

    QStringList m_steps;
    std::function<void(const QString&)> m_save;
    std::function<void()> m_quit;
    QElapsedTimer m_since;
    int m_next = 0;
};

QString defaultConfig() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("ore-shell.ini"));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("ORE08100"));
    QApplication::setApplicationName(QStringLiteral("ore-shell"));
    QApplication::setApplicationDisplayName(QStringLiteral("ORE"));
    installTranslations(app);

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Aplicação hospedeira dos módulos ORE."));
    cli.addHelpOption();
    const QCommandLineOption configOpt(QStringLiteral("config"), QStringLiteral("Arquivo de configuração."),
                                       QStringLiteral("ARQUIVO"), defaultConfig());
    const QCommandLineOption openOpt(QStringLiteral("open"),
                                     QStringLiteral("Abre o módulo ao iniciar (ex.: ORE08100)."),
                                     QStringLiteral("CODIGO"));
    const QCommandLineOption shotOpt(QStringLiteral("screenshot"),
                                     QStringLiteral("Salva a imagem da janela principal antes de sair."),
                                     QStringLiteral("ARQUIVO"));
    const QCommandLineOption quitOpt(QStringLiteral("quit-after-ms"),
                                     QStringLiteral("Encerra após MS milissegundos."), QStringLiteral("MS"));
    const QCommandLineOption stepOpt(
        QStringLiteral("step"),
        QStringLiteral(
            "Passo de um roteiro, feito quando possível e na ordem dada: wait:NOME, wait-focus:CONTROLE, "
            "focus:CONTROLE, keys:TECLAS, click:BOTAO, trigger:ITEM, shot:ARQUIVO, quit."),
        QStringLiteral("TIPO:VALOR"));
    const QCommandLineOption dirOpt(QStringLiteral("module-dir"), QStringLiteral("Pasta dos módulos."),
                                    QStringLiteral("PASTA"));
    cli.addOptions({configOpt, openOpt, shotOpt, quitOpt, stepOpt, dirOpt});
    cli.process(app);

    ore::host::QtHostUi ui;
    ore::host::setHostUi(&ui);

    ore::host::ShellConfig config;
    try {
        config = ore::host::loadShellConfig(cli.value(configOpt));
    } catch (const ore::Error& e) {
        std::fprintf(stderr, "ore-shell: %s\n", e.message().toUtf8().constData());
        if (!cli.isSet(quitOpt)) ui.showError(e.message());
        return 1;
    }
    ore::host::setSession(config.session);
    if (cli.isSet(dirOpt))
        ore::host::setModuleDir(cli.value(dirOpt));
    else if (!config.moduleDir.isEmpty())
        ore::host::setModuleDir(config.moduleDir);

    ore::shell::ShellWindow window;
    ore::host::setMainWindow(&window, window.mdi());
    window.show();
    window.activateWindow();

    const QStringList toOpen = cli.values(openOpt);
    QTimer::singleShot(0, &window, [&window, toOpen]() {
        for (const QString& code : toOpen)
            if (!window.openModule(code))
                std::fprintf(stderr, "ore-shell: módulo %s não abriu\n", code.toUtf8().constData());
    });

    auto save = [&window](const QString& file) {
        const QString path = QFileInfo(file).absoluteFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (window.screenshot().save(path))
            std::printf("ore-shell: imagem salva em %s\n", path.toUtf8().constData());
        else
            std::fprintf(stderr, "ore-shell: não foi possível salvar %s\n", path.toUtf8().constData());
        std::fflush(stdout);
    };
    // Ends every modal run first, so that nothing a closing screen shows can hold the exit; the
    // screens still get their close handlers.
    auto quit = []() {
        QApplication::exit(0);
        QApplication::closeAllWindows();
    };
    const QStringList steps = cli.values(stepOpt);
    for (const QString& step : steps)
        if (!Script::valid(step)) {
            std::fprintf(stderr, "ore-shell: passo desconhecido: %s\n", step.toUtf8().constData());
            return 2;
        }
    Script script(steps, save, quit);
    // The script starts once the modules asked for have been opened.
    QTimer::singleShot(0, &window, [&script]() { script.start(); });
    if (cli.isSet(quitOpt)) {
        const QString shot = cli.value(shotOpt);
        QTimer::singleShot(cli.value(quitOpt).toInt(), Qt::PreciseTimer, &window, [save, shot, quit]() {
            if (!shot.isEmpty()) save(shot);
            quit();
        });
    }
    const int rc = app.exec();
    ore::host::setMainWindow(nullptr, nullptr);
    ore::host::setHostUi(nullptr);
    return rc;
}
