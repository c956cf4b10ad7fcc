#!/usr/bin/env python3
"""tools/function-lengths on a small file of the constructs that mislead a
lexical reading: each function's name and first and last line."""

import os
import sys
import unittest
from importlib.machinery import SourceFileLoader

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
lengths = SourceFileLoader("function_lengths", os.path.join(ROOT, "tools", "function-lengths")).load_module()

SOURCE = r'''#include "x.h"
#define BRACES { }
namespace romid {
namespace {
const char* kText = "{ not a body }";  // nor this: {
constexpr char kBrace = '{';
const int table[] = {1, 2, 3};
enum class Kind { a, b };
}  // namespace

struct Holder {
  Holder(int a, int b)
      : first_(a),
        second_{b} {
    check();
  }
  int get() const { return first_; }
  int first_, second_;
};

/* a comment { */
std::string described(int value) {
  auto lambda = [&](int x) {
    return x + 1;
  };
  if (value > 0) {
    return R"({"raw": "}")";
  }
  return std::to_string(lambda(value));
}

bool operator==(const Holder& a,
                const Holder& b) {
  return a.get() == b.get();
}

extern "C" int entry(int count) {
  return count;
}

}  // namespace romid
'''


class FunctionLengths(unittest.TestCase):
    def test_each_body_from_its_name_to_its_brace(self):
        found = lengths.functions(SOURCE)
        self.assertEqual(found, [
            ("Holder", 12, 16),   # the braced member initialiser is no body
            ("get", 17, 17),
            ("described", 22, 30),  # the lambda and the raw string inside it
            ("operator==", 32, 35),
            ("entry", 37, 39),
        ])


if __name__ == "__main__":
    sys.exit(unittest.main())
