#pragma once
// A signed-in owner of a fresh school, and the school commands called the way the pages
// call them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/store.hpp"
#include "json/writer.hpp"
#include "support/org_fixture.hpp"

namespace school_tests {

using boost::json::array;
using boost::json::object;
using boost::json::value;

inline constexpr const char* kOtherOrg = "65a1b2c3d4e5f60718290002";

class SchoolTest : public testing_support::OrgFixture {};

}  // namespace school_tests
