/*
 * Locates the folder of the program's shared libraries and turns a library name plus a symbol name
 * into a callable function. loadModule() does the loading, and the two maker functions reach it
 * through entry(). They return lambdas, so nothing is loaded until a caller runs one; a failure
 * then gives null and a text in `error`.
 */
#include "app/modules.h"

#include "window/mapview.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

Modules Modules::ofProgram(const QString &fromExecutable)
{
    // Resolving the link reaches the real executable even when it was started through a symlink,
    // and needs no application object.
    const QDir executableDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    // Every module is built and installed with the others: where one is,
    // all are.
    const bool inBuildTree = QFileInfo::exists(
        executableDir.filePath(QLatin1String(module::kStation) + QLatin1String(".so")));
    return Modules(inBuildTree ? executableDir.path()
                               : QDir::cleanPath(executableDir.filePath(fromExecutable)));
}

Modules::Modules(QString folder)
    : m_folder(std::move(folder))
{
}

QFunctionPointer Modules::loadModule(const char *name, const char *symbol, QString *error) const
{
    QLibrary library(QDir(m_folder).filePath(QString::fromLatin1(name)));
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        *error = library.errorString();
        return nullptr;
    }
    const QFunctionPointer found = library.resolve(symbol);
    if (!found) // QLibrary says nothing of use here
        *error = QStringLiteral("%1 has no entry point %2")
                     .arg(library.fileName(), QLatin1String(symbol));
    return found;
}

NetworkServiceLoader Modules::networkLoader() const
{
    // Captures a copy of this object, so the loader still works after a temporary Modules is gone,
    // as with the one vurnRunHeadless passes to buildStation().
    return [modules = *this](QString *error) -> NetworkServiceFactory * {
        const auto factory =
            modules.entry<VurnNetworkServiceFactoryFunction>(module::kNetwork,
                                                             "vurnNetworkServiceFactory", error);
        return factory ? factory() : nullptr;
    };
}

std::function<std::unique_ptr<MapView>(QString *error)> Modules::mapViewMaker() const
{
    return [modules = *this](QString *error) -> std::unique_ptr<MapView> {
        const auto factory =
            modules.entry<VurnMapViewFactoryFunction>(module::kMap, "vurnMapViewFactory", error);
        return factory ? factory()->createMapView() : nullptr;
    };
}
