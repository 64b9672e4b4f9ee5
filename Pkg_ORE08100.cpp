// Package entry of libORE08100.so: initialises the module's units when the host loads it,
// finalises them when it unloads it, and exports the entry routines that the host calls.

#include <control/Cli_ORE08100.h>
#include <filter/Cli_ORE08101.h>
#include <purchase/Cli_ORE08103.h>
#include <report/Cli_ORE08102.h>

#define ORE_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Pkg_ORE08100 {
    Pkg_ORE08100() {
        Cli_ORE08100::Initialization();
        Cli_ORE08101::Initialization();
        Cli_ORE08102::Initialization();
        Cli_ORE08103::Initialization();
    }
    ~Pkg_ORE08100() {
        Cli_ORE08103::Finalization();
        Cli_ORE08102::Finalization();
        Cli_ORE08101::Finalization();
        Cli_ORE08100::Finalization();
    }
} pacote;

}  // namespace

ORE_MODULE_EXPORT void IniProc() {
    Cli_ORE08100::IniProc();
}

ORE_MODULE_EXPORT void CriaFiltroContMatPrim() {
    Cli_ORE08101::CriaFiltroContMatPrim();
}

ORE_MODULE_EXPORT void CriaRelControleMateria() {
    Cli_ORE08102::CriaRelControleMateria();
}
