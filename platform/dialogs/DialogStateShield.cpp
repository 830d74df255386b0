#include "DialogStateShield.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
int shieldDepth = 0;
}

DialogStateShield::DialogStateShield()
{
    if (shieldDepth++ > 0)
        return;
    folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quillopaint-dialogs-XXXXXX"));
    // Without a private folder, a path that can never become a folder keeps every write away.
    const QString path = folder_->isValid() ? folder_->path() : QStringLiteral("/dev/null");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
}

DialogStateShield::~DialogStateShield()
{
    if (--shieldDepth > 0)
        return;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}
