#include "aux.h"
#include <gtest/gtest.h>
TEST(Placeholder, Builds) {}
