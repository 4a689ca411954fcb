// Every operation of the meter's areas by name, with its parameters, so a
// command-line tool can call any of them and print what it returns.
#pragma once

#include <span>
#include <vector>

#include "NV4817.h"

enum class nv4817_kind { integer, real, text_in, int_out, real_out, text_out };

struct nv4817_param {
  const char* name;
  nv4817_kind kind;
  int size = 0;  // text_out: bytes the operation may write, terminator included
};

// Room for one argument; the invoker uses the member its kind names. A
// text_in is passed as `text` itself (some operations edit it in place).
struct nv4817_arg {
  int i = 0;
  double d = 0.0;
  char text[NV4817_BUFFER_SIZE] = {};
};

struct nv4817_operation {
  const char* name;                               // e.g. "nv4817_set_config_range"
  std::vector<nv4817_param> params;               // after the session handle, in call order
  int (*invoke)(int instr_id, nv4817_arg* args);  // args: one per parameter
};

std::span<const nv4817_operation> nv4817_operations();
// nullptr for an unknown name.
const nv4817_operation* nv4817_find_operation(const char* name);
