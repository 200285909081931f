// The text of a real number in answers: the shortest decimal that reads back
// as the same double, with ".0" on integral values, exponent form only for
// very large or very small magnitudes, and inf / -inf.
#pragma once

#include <string>

std::string realText(double value);
