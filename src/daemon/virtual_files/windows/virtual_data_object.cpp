#include "daemon/virtual_files/windows/virtual_data_object.hpp"

namespace velkaro::daemon::virtual_files {

// Placeholder until the object is built here.
IDataObject* create_virtual_data_object(VirtualContent /*content*/) { return nullptr; }

}  // namespace velkaro::daemon::virtual_files
