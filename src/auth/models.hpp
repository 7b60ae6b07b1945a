#pragma once
// Account records and the document id.
#include <string>

namespace auth::models {

// A new document id: 24 lower-case hex digits from 12 bytes of the system's random source.
std::string make_object_id();

}  // namespace auth::models
