#include "widgets/friendly_error.h"

#include <gtest/gtest.h>

using quorvel::widgets::friendlyErrorText;
