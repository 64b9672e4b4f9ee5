/*
 * Runs screens held in shared libraries and hands out integer handles, so that a QObject can
 * travel in a list of plain parameters. LoadBPL normally has moduleSymbol load the library named
 * by the screen code and then calls its entry routine; ORE00610 is answered by the host itself,
 * which turns a handle back into a data set. ProblemList is the typed way into that second path.
 * The tables and pointers are shared by the whole process and take no lock, so calls belong on the
 * GUI thread.
 */
#include "loadbpl.h"

#include "hostui.h"

#include <data/clientdataset.h>
#include <data/errors.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <dlfcn.h>

namespace ore::host {

namespace {

// QPointer turns null when its object is destroyed, so the getters return null after shutdown
// instead of a dangling address.
QPointer<QMainWindow> g_mainWindow;
QPointer<QMdiArea> g_mdiArea;
QString g_moduleDir;

// The two maps mirror each other and must be changed together. Numbering starts at 1 because 0
// means no object.
struct HandleTable {
    QHash<qint32, QPointer<QObject>> byHandle;
    QHash<QObject*, qint32> byObject;
    qint32 next = 1;
};

HandleTable& handles() {
    static HandleTable t;
    return t;
}

// Libraries are never closed here, so routines obtained from them stay callable.
QHash<QString, void*>& loadedModules() {
    static QHash<QString, void*> m;
    return m;
}

}  // namespace

void setMainWindow(QMainWindow* window, QMdiArea* area) {
    g_mainWindow = window;
    g_mdiArea = area;
}

QMainWindow* mainWindow() {
    return g_mainWindow.data();
}
QMdiArea* mdiArea() {
    return g_mdiArea.data();
}

// Prefers the modal window, since a dialog owned by a window behind it could end up blocked or
// hidden. The result can be null when no window is active.
QWidget* dialogOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QMdiArea* area = mdiArea())
        if (QMdiSubWindow* child = area->currentSubWindow(); child && child->widget() && child->isVisible())
            return child->widget();
    if (QMainWindow* w = mainWindow()) return w;
    return QApplication::activeWindow();
}

// Registering a living object again returns the handle it already has.
qint32 registerObject(QObject* object) {
    if (!object) return 0;
    HandleTable& t = handles();
    auto found = t.byObject.constFind(object);
    if (found != t.byObject.constEnd()) {
        // The address may have been reused by a new object after the old one died.
        if (t.byHandle.value(found.value()).data() == object) return found.value();
        t.byHandle.remove(found.value());
        t.byObject.erase(found);
    }
    const qint32 h = t.next++;
    if (t.next <= 0) t.next = 1;
    t.byHandle.insert(h, QPointer<QObject>(object));
    t.byObject.insert(object, h);
    // The object is already being destroyed here, so its address serves only as a key. Comparing
    // with h spares a newer entry made for the same address.
    QObject::connect(object, &QObject::destroyed, [h, object]() {
        HandleTable& table = handles();
        table.byHandle.remove(h);
        if (table.byObject.value(object) == h) table.byObject.remove(object);
    });
    return h;
}

// An unknown handle and one whose object has died both give null.
QObject* resolveObject(qint32 handle) {
    return handles().byHandle.value(handle).data();
}

ore::data::ClientDataSet* resolveDataSet(qint32 handle) {
    return qobject_cast<ore::data::ClientDataSet*>(resolveObject(handle));
}

void unregisterObject(qint32 handle) {
    HandleTable& t = handles();
    QObject* o = t.byHandle.value(handle).data();
    t.byHandle.remove(handle);
    if (o && t.byObject.value(o) == handle) t.byObject.remove(o);
}

// The first match wins: the folder set by setModuleDir, ORE_MODULE_DIR, the installed folder if it
// exists, then lib beside the program's folder, so /opt/x/bin gives /opt/x/lib.
QString moduleDir() {
    if (!g_moduleDir.isEmpty()) return g_moduleDir;
    const QString env = qEnvironmentVariable("ORE_MODULE_DIR");
    if (!env.isEmpty()) return env;
    const QString bin = QCoreApplication::applicationDirPath();
#ifdef ORE_INSTALLED_MODULE_DIR
    // Installed, the modules live in the project's own folder under the library folder.
    const QString installed = QDir::cleanPath(bin + QStringLiteral("/" ORE_INSTALLED_MODULE_DIR));
    if (QFileInfo(installed).isDir()) return installed;
#endif
    return QDir::cleanPath(bin + QStringLiteral("/../lib"));
}

void setModuleDir(const QString& dir) {
    g_moduleDir = dir;
}

void* moduleSymbol(const QString& name, const char* symbol) {
    auto& modules = loadedModules();
    void* lib = modules.value(name);
    if (!lib) {
        const QString path = QDir(moduleDir()).filePath(QStringLiteral("lib%1.so").arg(name));
        if (!QFileInfo::exists(path))
            throw ore::Error(
                QStringLiteral("Módulo %1 não encontrado em %2.").arg(name, QDir::toNativeSeparators(path)));
        // RTLD_NOW makes unresolved symbols fail here, where the reason can be reported, and
        // RTLD_LOCAL keeps equally named entry routines of different modules apart.
        lib = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            throw ore::Error(QStringLiteral("Não foi possível carregar o módulo %1: %2")
                                 .arg(name, QString::fromLocal8Bit(dlerror())));
        modules.insert(name, lib);
    }
    dlerror();
    void* sym = dlsym(lib, symbol);
    if (!sym)
        throw ore::Error(
            QStringLiteral("O módulo %1 não oferece a rotina %2.").arg(name, QString::fromLatin1(symbol)));
    return sym;
}

void LoadBPL(const QString& screenCode, const QVariantList& params) {
    if (screenCode.compare(QLatin1String("ORE00610"), Qt::CaseInsensitive) == 0) {
        if (params.size() != 2)
            throw ore::Error(QStringLiteral("Lista de problemas: são esperados 2 parâmetros, vieram %1.")
                                 .arg(params.size()));
        bool ok = false;
        const qint32 handle = params[0].toInt(&ok);
        ore::data::ClientDataSet* ds = ok ? resolveDataSet(handle) : nullptr;
        if (!ds)
            throw ore::Error(QStringLiteral("Lista de problemas: o conjunto de dados informado não existe."));
        hostUi().showProblemList(*ds, params[1].toString());
        return;
    }
    // The cast is unchecked: a module must export IniProcParams unmangled and with exactly this
    // signature.
    auto entry = reinterpret_cast<IniProcParamsFn>(moduleSymbol(screenCode, "IniProcParams"));
    entry(&params);
}

void ProblemList(ore::data::ClientDataSet& dataSet, const QString& message) {
    // The handle is not released here; later calls for this data set reuse it until the data set
    // is destroyed.
    LoadBPL(QStringLiteral("ORE00610"), QVariantList{QVariant(registerObject(&dataSet)), QVariant(message)});
}

}  // namespace ore::host
