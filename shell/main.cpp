// ore-shell: the host application that loads the modules.
#include "control.h"
#include "script.h"
#include "shellwindow.h"

#include <host/config.h>
#include <host/consist.h>
#include <host/loadbpl.h>
#include <host/qthostui.h>
#include <host/session.h>

#include <data/errors.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <string_view>

namespace {

// Makes Brazilian Portuguese the default for every QLocale built without arguments from here on,
// then loads Qt's own texts in that language. The translator is a child of the application, so it
// lives as long as the texts it serves.
void installTranslations(QCoreApplication& app) {
    const QLocale ptBR(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(ptBR);
    auto* qt = new QTranslator(&app);
    // The folders are tried in order and the first hit wins: the path this Qt reports, then the
    // usual system folder. If neither has the file, the shell still starts, with Qt's standard
    // texts untranslated.
    const QStringList dirs{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                           QStringLiteral("/usr/share/qt6/translations")};
    for (const QString& dir : dirs)
        if (qt->load(ptBR, QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
            app.installTranslator(qt);
            return;
        }
    std::fprintf(stderr, "ore-shell: traduções qtbase_pt_BR não encontradas\n");
}

// AppConfigLocation is built from the organization and application names, so setNames must have
// run before. On Linux the result is normally ~/.config/ORE08100/ore-shell/ore-shell.ini.
QString defaultConfig() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("ore-shell.ini"));
}

void setNames() {
    QCoreApplication::setOrganizationName(QStringLiteral("ORE08100"));
    QCoreApplication::setApplicationName(QStringLiteral("ore-shell"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORE_VERSION));
}

// The command line, shared by the window and by the answers that need no display.
struct ShellOptions {
    // The default path is worked out when a ShellOptions is constructed, which is why both
    // branches of main call setNames first.
    QCommandLineOption config{QStringLiteral("config"), QStringLiteral("Arquivo de configuração."),
                              QStringLiteral("ARQUIVO"), defaultConfig()};
    QCommandLineOption open{QStringLiteral("open"),
                            QStringLiteral("Abre o módulo ao iniciar (ex.: ORE08100)."),
                            QStringLiteral("CODIGO")};
    QCommandLineOption shot{QStringLiteral("screenshot"),
                            QStringLiteral("Salva a imagem da janela principal antes de sair."),
                            QStringLiteral("ARQUIVO")};
    QCommandLineOption quit{QStringLiteral("quit-after-ms"), QStringLiteral("Encerra após MS milissegundos."),
                            QStringLiteral("MS")};
    // The option may be repeated; main reads it with values(), which keeps the order of the
    // command line, as it does for --open.
    QCommandLineOption step{
        QStringLiteral("step"),
        QStringLiteral(
            "Passo de um roteiro, feito quando possível e na ordem dada: wait:NOME, wait-focus:CONTROLE, "
            "focus:CONTROLE, keys:TECLAS, click:BOTAO, trigger:ITEM, shot:ARQUIVO, quit."),
        QStringLiteral("TIPO:VALOR")};
    QCommandLineOption dir{QStringLiteral("module-dir"), QStringLiteral("Pasta dos módulos."),
                           QStringLiteral("PASTA")};
    QCommandLineOption control{
        QStringLiteral("control"),
        QStringLiteral(
            "Responde pedidos de estado (state, shifts, cell, header, shot) neste socket local, um "
            "por linha."),
        QStringLiteral("CAMINHO")};

    void describe(QCommandLineParser& cli) const {
        cli.setApplicationDescription(QStringLiteral("Aplicação hospedeira dos módulos ORE."));
        cli.addHelpOption();
        cli.addVersionOption();
        cli.addOptions({config, open, shot, quit, step, dir, control});
    }
};

// --help and --version are answered before the GUI application exists: it would need a display.
bool answersWithoutDisplay(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        // After "--" the parser takes everything as positional, so a "-v" there is no request for
        // the version.
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" || arg == "--version")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (answersWithoutDisplay(argc, argv)) {
        QCoreApplication app(argc, argv);
        setNames();
        installTranslations(app);
        QCommandLineParser cli;
        ShellOptions().describe(cli);
        cli.process(app);  // prints the answer and ends the program
        return 0;
    }
    QApplication app(argc, argv);
    setNames();
    QApplication::setApplicationDisplayName(QStringLiteral("ORE"));
    installTranslations(app);

    QCommandLineParser cli;
    const ShellOptions opt;
    opt.describe(cli);
    cli.process(app);

    // Both this object and the window below live on main's stack while the host library is given
    // their addresses, so these are taken back after the event loop ends.
    ore::host::QtHostUi ui;
    ore::host::setHostUi(&ui);

    ore::host::ShellConfig config;
    try {
        config = ore::host::loadShellConfig(cli.value(opt.config));
    } catch (const ore::Error& e) {
        std::fprintf(stderr, "ore-shell: %s\n", e.message().toUtf8().constData());
        // With --quit-after-ms nobody may be there to answer a message, so such a run gets just
        // the line on stderr and exit code 1.
        if (!cli.isSet(opt.quit)) ui.showError(e.message());
        return 1;
    }
    // The session must be set before the window is built: the ShellWindow constructor picks its
    // saved geometry file by the session's operator code.
    ore::host::setSession(config.session);
    // The command line wins over the configuration file; with neither given, setModuleDir is not
    // called at all.
    if (cli.isSet(opt.dir))
        ore::host::setModuleDir(cli.value(opt.dir));
    else if (!config.moduleDir.isEmpty())
        ore::host::setModuleDir(config.moduleDir);

    ore::shell::ShellWindow window;
    // Registered before the timer below can open a module.
    ore::host::setMainWindow(&window, window.mdi());
    window.show();
    window.activateWindow();

    const QStringList toOpen = cli.values(opt.open);
    // A zero timer fires only once app.exec() runs, so modules open inside a working event loop. A
    // code that fails is reported and the next one is still tried.
    QTimer::singleShot(0, &window, [&window, toOpen]() {
        for (const QString& code : toOpen)
            if (!window.openModule(code))
                std::fprintf(stderr, "ore-shell: módulo %s não abriu\n", code.toUtf8().constData());
    });

    auto save = [&window](const QString& file) {
        // A relative name is taken from the current directory, and missing folders are created
        // before saving.
        const QString path = QFileInfo(file).absoluteFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (window.screenshot().save(path))
            std::printf("ore-shell: imagem salva em %s\n", path.toUtf8().constData());
        else
            std::fprintf(stderr, "ore-shell: não foi possível salvar %s\n", path.toUtf8().constData());
        // Stdout is buffered when it goes to a pipe; without the flush a reader would see the line
        // only much later.
        std::fflush(stdout);
    };
    // Ends every modal run first, so that nothing a closing screen shows can hold the exit; the
    // screens still get their close handlers.
    auto quit = []() {
        QApplication::exit(0);
        QApplication::closeAllWindows();
    };
    // On a real display the whole screen, with the window manager's frames and every window where it
    // stands; elsewhere the windows drawn by themselves.
    auto picture = [&window]() {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen && QGuiApplication::platformName() == QLatin1String("xcb")) return screen->grabWindow(0);
        return window.screenshot();
    };
    // Declared after the window and the interface object that its callbacks refer to, so it is
    // destroyed before them. It is built in any case but listens only when --control is given.
    ore::shell::ControlChannel control(picture, [&ui]() { return ui.busyRunning(); });
    if (cli.isSet(opt.control)) {
        QString why;
        if (!control.listen(cli.value(opt.control), &why)) {
            std::fprintf(stderr, "ore-shell: canal de estado indisponível: %s\n", why.toUtf8().constData());
            return 2;
        }
    }

    const QStringList steps = cli.values(opt.step);
    // All steps are checked before the first one runs, so a mistyped kind in the last step stops
    // the run with code 2. Only the kind is checked: "click:NOME" passes even if no such button
    // ever appears, and then fails at the script's own deadline.
    for (const QString& step : steps)
        if (!ore::shell::Script::valid(step)) {
            std::fprintf(stderr, "ore-shell: passo desconhecido: %s\n", step.toUtf8().constData());
            return 2;
        }
    ore::shell::Script script(steps, save, quit);
    // The script starts once the modules asked for have been opened.
    QTimer::singleShot(0, &window, [&script]() { script.start(); });
    if (cli.isSet(opt.quit)) {
        const QString shot = cli.value(opt.shot);
        // A precise timer, because Qt's default coarse one may be off by 5 percent, half a second
        // on 10000 ms. Text that is not a number gives 0, which ends the shell as soon as the loop
        // runs.
        QTimer::singleShot(cli.value(opt.quit).toInt(), Qt::PreciseTimer, &window, [save, shot, quit]() {
            if (!shot.isEmpty()) save(shot);
            quit();
        });
    }
    // The code is 0 after the quit function above, or 3 when a script step ran out of time.
    const int rc = app.exec();
    ore::host::setMainWindow(nullptr, nullptr);
    ore::host::setHostUi(nullptr);
    return rc;
}
