#include "LoadedModule.h"

#include "PulseConnection.h"

namespace mic {

LoadedModule::LoadedModule(PulseConnection& pulse, const std::string& name, const std::string& arguments)
    : pulse_(pulse), index_(pulse.loadModule(name, arguments)) {}

LoadedModule::~LoadedModule() { pulse_.unloadModule(index_); }

}  // namespace mic
