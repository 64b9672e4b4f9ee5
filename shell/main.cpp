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

void clickButton(const QString& name) {
    QWidget* scope = QApplication::activeModalWidget();
    if (!scope) scope = QApplication::activeWindow();
    QList<QWidget*> roots = scope ? QList<QWidget*>{scope} : QApplication::topLevelWidgets();
    for (QWidget* root : roots)
        for (auto* b : root->findChildren<QAbstractButton*>(name))
            if (b->isVisible() && b->isEnabled()) {
                b->click();
                return;
            }
    std::fprintf(stderr, "ore-shell: botão %s não encontrado\n", name.toUtf8().constData());
}

void focusWidgetNamed(const QString& name) {
    QWidget* scope = QApplication::activeModalWidget();
    const QList<QWidget*> roots = scope ? QList<QWidget*>{scope} : QApplication::topLevelWidgets();
    for (QWidget* root : roots)
        for (QWidget* w : root->findChildren<QWidget*>(name))
            if (w->isVisible() && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                return;
            }
    std::fprintf(stderr, "ore-shell: controle %s não encontrado\n", name.toUtf8().constData());
}

void triggerAction(const QString& name) {
    QWidget* scope = QApplication::activeModalWidget();
    const QList<QWidget*> roots = scope ? QList<QWidget*>{scope} : QApplication::topLevelWidgets();
    for (QWidget* root : roots)
        for (QAction* a : root->findChildren<QAction*>(name))
            if (a->isEnabled()) {
                a->trigger();
                return;
            }
    std::fprintf(stderr, "ore-shell: item de menu %s não encontrado ou indisponível\n",
                 name.toUtf8().constData());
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
    const QCommandLineOption shotAtOpt(
        QStringLiteral("screenshot-at"),
        QStringLiteral("Salva a imagem da janela principal após MS milissegundos."),
        QStringLiteral("MS:ARQUIVO"));
    const QCommandLineOption quitOpt(QStringLiteral("quit-after-ms"),
                                     QStringLiteral("Encerra após MS milissegundos."), QStringLiteral("MS"));
    const QCommandLineOption keysOpt(QStringLiteral("keys-at"),
                                     QStringLiteral("Digita TECLAS após MS milissegundos."),
                                     QStringLiteral("MS:TECLAS"));
    const QCommandLineOption clickOpt(QStringLiteral("click-at"),
                                      QStringLiteral("Clica o botão NOME após MS milissegundos."),
                                      QStringLiteral("MS:NOME"));
    const QCommandLineOption focusOpt(QStringLiteral("focus-at"),
                                      QStringLiteral("Põe o foco no controle NOME após MS milissegundos."),
                                      QStringLiteral("MS:NOME"));
    const QCommandLineOption triggerOpt(QStringLiteral("trigger-at"),
                                        QStringLiteral("Aciona o item de menu NOME após MS milissegundos."),
                                        QStringLiteral("MS:NOME"));
    const QCommandLineOption dirOpt(QStringLiteral("module-dir"), QStringLiteral("Pasta dos módulos."),
                                    QStringLiteral("PASTA"));
    cli.addOptions(
        {configOpt, openOpt, shotOpt, shotAtOpt, quitOpt, keysOpt, clickOpt, focusOpt, triggerOpt, dirOpt});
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
    // MS:VALUE options run their action at that time, inside whatever modal run is active then.
    auto schedule = [&window](const QCommandLineOption& opt, const QStringList& values,
                              const std::function<void(const QString&)>& action) {
        for (const QString& arg : values) {
            const int colon = int(arg.indexOf(QLatin1Char(':')));
            bool ok = false;
            const int ms = arg.left(colon).toInt(&ok);
            if (colon < 0 || !ok) {
                std::fprintf(stderr, "ore-shell: --%s espera MS:VALOR\n",
                             opt.names().constFirst().toUtf8().constData());
                return false;
            }
            const QString value = arg.mid(colon + 1);
            QTimer::singleShot(ms, Qt::PreciseTimer, &window, [action, value]() { action(value); });
        }
        return true;
    };
    if (!schedule(shotAtOpt, cli.values(shotAtOpt), save) ||
        !schedule(keysOpt, cli.values(keysOpt), sendKeys) ||
        !schedule(clickOpt, cli.values(clickOpt), clickButton) ||
        !schedule(focusOpt, cli.values(focusOpt), focusWidgetNamed) ||
        !schedule(triggerOpt, cli.values(triggerOpt), triggerAction))
        return 2;
    if (cli.isSet(quitOpt)) {
        const int ms = cli.value(quitOpt).toInt();
        const QString shot = cli.value(shotOpt);
        QTimer::singleShot(ms, Qt::PreciseTimer, &window, [save, shot]() {
            if (!shot.isEmpty()) save(shot);
            // Ends every modal run first, so that nothing a closing screen shows can hold the exit;
            // the screens still get their close handlers.
            QApplication::exit(0);
            QApplication::closeAllWindows();
        });
    }
    const int rc = app.exec();
    ore::host::setMainWindow(nullptr, nullptr);
    ore::host::setHostUi(nullptr);
    return rc;
}
