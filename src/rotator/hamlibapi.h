#pragma once

// Hamlib, loaded when a Hamlib rotator is first wanted rather than with the
// program: the library and those it brings (libusb, INDI, libnova) cost a
// window's start-up milliseconds and megabytes that a station on the
// built-in GS-232 line never needs. The functions VURN calls are looked up
// once and shared by every thread.

#include <hamlib/rotator.h>

#include <QString>

struct HamlibApi {
    decltype(&::rig_set_debug) rig_set_debug;
    decltype(&::rigerror) rigerror;
    decltype(&::rot_init) rot_init;
    decltype(&::rot_cleanup) rot_cleanup;
    decltype(&::rot_open) rot_open;
    decltype(&::rot_close) rot_close;
    decltype(&::rot_set_conf) rot_set_conf;
    decltype(&::rot_token_lookup) rot_token_lookup;
    decltype(&::rot_set_position) rot_set_position;
    decltype(&::rot_get_position) rot_get_position;
    decltype(&::rot_stop) rot_stop;
    decltype(&::rot_move) rot_move;
    decltype(&::rot_load_all_backends) rot_load_all_backends;
    decltype(&::rot_list_foreach) rot_list_foreach;
};

// Hamlib's functions, or nothing when the library cannot be loaded; then
// `error` (if given) says why. Loaded on the first call, from any thread.
const HamlibApi *hamlibApi(QString *error = nullptr);
