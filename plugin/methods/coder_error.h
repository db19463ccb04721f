// The error a coder of the plug-in raises when it cannot finish; the pack
// and unpack drivers turn it into a result code.
#pragma once

#include <stdexcept>
#include <string>

class CoderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
