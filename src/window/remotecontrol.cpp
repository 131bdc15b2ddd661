#include "window/remotecontrol.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace {

// File name of the network module; it sits beside the window module.
const QString kNetworkModule = QStringLiteral("vurn-network");

// The folder of the module (or program) this code is part of.
QDir ownFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&RemoteControl::create), &info) == 0 || !info.dli_fname)
        return QDir();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir();
}

} // namespace

RemoteControl *RemoteControl::create(QObject *parent, QString *error)
{
    QLibrary module(ownFolder().filePath(kNetworkModule));
    const auto make = reinterpret_cast<VurnCreateRemoteControlFunction>(
        module.resolve("vurnCreateRemoteControl"));
    if (!make) {
        *error = QStringLiteral("Cannot listen for other programs: the network module is "
                                "missing (%1).")
                     .arg(module.errorString());
        return nullptr;
    }
    return make(parent);
}
