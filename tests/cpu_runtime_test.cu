#include "launch.h"
#include <gtest/gtest.h>
TEST(Placeholder, Builds) {}
