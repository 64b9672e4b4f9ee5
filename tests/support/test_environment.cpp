// The test programs' main keeps every run away from the person's own folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace {

// The home of the account that runs the tests, as the system knows it (not from HOME).
QString realHome() {
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? QDir::cleanPath(QString::fromLocal8Bit(pw->pw_dir)) : QString();
}

bool within(const QString& path, const QString& folder) {
    const QString p = QDir::cleanPath(path);
    return p == folder || p.startsWith(folder + QLatin1Char('/'));
}

TEST(TestEnvironment, EveryFolderKeptForThePersonIsTheRunsOwn) {
    const QString home = QDir::cleanPath(qEnvironmentVariable("HOME"));
    ASSERT_TRUE(QFileInfo(home).isDir()) << home.toStdString();
    const QString real = realHome();
    ASSERT_FALSE(real.isEmpty());
    ASSERT_FALSE(within(home, real)) << home.toStdString();

    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString value = qEnvironmentVariable(name);
        EXPECT_TRUE(within(value, home)) << name << "=" << value.toStdString();
    }
    // What Qt answers from them: settings, data, caches, documents (exports), the runtime folder.
    for (QStandardPaths::StandardLocation where :
         {QStandardPaths::HomeLocation, QStandardPaths::AppConfigLocation,
          QStandardPaths::GenericConfigLocation, QStandardPaths::AppDataLocation,
          QStandardPaths::GenericDataLocation, QStandardPaths::CacheLocation,
          QStandardPaths::DocumentsLocation, QStandardPaths::RuntimeLocation}) {
        const QString path = QStandardPaths::writableLocation(where);
        EXPECT_TRUE(within(path, home)) << int(where) << ": " << path.toStdString();
        EXPECT_FALSE(within(path, real)) << int(where) << ": " << path.toStdString();
    }
    // A runtime folder that is not the person's alone is refused by Qt (with a warning) in favour of
    // a shared one.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).permissions() & others);
}

}  // namespace
