#include "rotator/hamlibapi.h"

#include <QLibrary>

namespace {

// libhamlib4's library; the major version is the ABI the headers describe.
const QString kLibraryName = QStringLiteral("hamlib");
constexpr int kLibraryMajorVersion = 4;

struct Loaded {
    HamlibApi api{};
    bool complete = false;
    QString error;
};

Loaded load()
{
    Loaded loaded;
    QLibrary library(kLibraryName, kLibraryMajorVersion);
    if (!library.load()) {
        loaded.error = QStringLiteral("Hamlib is not installed (%1).").arg(library.errorString());
        return loaded;
    }
    bool complete = true;
    const auto resolve = [&](auto &function, const char *name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
        complete = complete && function;
    };
    HamlibApi &api = loaded.api;
    resolve(api.rig_set_debug, "rig_set_debug");
    resolve(api.rigerror, "rigerror");
    resolve(api.rot_init, "rot_init");
    resolve(api.rot_cleanup, "rot_cleanup");
    resolve(api.rot_open, "rot_open");
    resolve(api.rot_close, "rot_close");
    resolve(api.rot_set_conf, "rot_set_conf");
    resolve(api.rot_token_lookup, "rot_token_lookup");
    resolve(api.rot_set_position, "rot_set_position");
    resolve(api.rot_get_position, "rot_get_position");
    resolve(api.rot_stop, "rot_stop");
    resolve(api.rot_move, "rot_move");
    resolve(api.rot_load_all_backends, "rot_load_all_backends");
    resolve(api.rot_list_foreach, "rot_list_foreach");
    loaded.complete = complete;
    if (!complete)
        loaded.error = QStringLiteral("The Hamlib library installed lacks functions VURN needs.");
    // The library stays loaded for the rest of the program: QLibrary
    // unloads only on an explicit unload().
    return loaded;
}

} // namespace

const HamlibApi *hamlibApi(QString *error)
{
    // Thread-safe once: the link's worker and the window may ask at once.
    static const Loaded loaded = load();
    if (!loaded.complete) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.api;
}
