// ore-shell: the host application that loads the modules.
#include "control.h"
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
    const QCommandLineOption controlOpt(
        QStringLiteral("control"),
        QStringLiteral("Responde pedidos de estado (state, geom, cell, header, tab, menubar, menuitem, text, "
                       "shot) neste socket local, um por linha."),
        QStringLiteral("CAMINHO"));
    cli.addOptions({configOpt, openOpt, shotOpt, quitOpt, stepOpt, dirOpt, controlOpt});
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
    // On a real display the whole screen, with the window manager's frames and every window where it
    // stands; elsewhere the windows drawn by themselves.
    auto picture = [&window]() {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen && QGuiApplication::platformName() == QLatin1String("xcb")) return screen->grabWindow(0);
        return window.screenshot();
    };
    ore::shell::ControlChannel control(picture, [&ui]() { return ui.busyRunning(); });
    if (cli.isSet(controlOpt)) {
        QString why;
        if (!control.listen(cli.value(controlOpt), &why)) {
            std::fprintf(stderr, "ore-shell: canal de estado indisponível: %s\n", why.toUtf8().constData());
            return 2;
        }
    }

    const QStringList steps = cli.values(stepOpt);
    for (const QString& step : steps)
        if (!ore::shell::Script::valid(step)) {
            std::fprintf(stderr, "ore-shell: passo desconhecido: %s\n", step.toUtf8().constData());
            return 2;
        }
    ore::shell::Script script(steps, save, quit);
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
