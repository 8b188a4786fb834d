// The MariaDB client library, loaded when the first connection is made: a process that never
// connects never maps it.
#pragma once

#include <mysql.h>

namespace korvel_util {

struct MariaDbClient {
  decltype(&::mysql_init) init;
  decltype(&::mysql_options) options;
  decltype(&::mysql_real_connect) real_connect;
  decltype(&::mysql_close) close;
  decltype(&::mysql_ping) ping;
  decltype(&::mysql_real_query) real_query;
  decltype(&::mysql_errno) errno_;
  decltype(&::mysql_error) error;
  decltype(&::mysql_store_result) store_result;
  decltype(&::mysql_field_count) field_count;
  decltype(&::mysql_insert_id) insert_id;
  decltype(&::mysql_real_escape_string) real_escape_string;
  decltype(&::mysql_fetch_row) fetch_row;
  decltype(&::mysql_fetch_lengths) fetch_lengths;
  decltype(&::mysql_data_seek) data_seek;
  decltype(&::mysql_num_fields) num_fields;
  decltype(&::mysql_num_rows) num_rows;
  decltype(&::mysql_fetch_field_direct) fetch_field_direct;
  decltype(&::mysql_free_result) free_result;

  // The loaded library; the first call loads it (once per process, kept loaded). A library that
  // is missing or lacks a function raises a vexception naming it.
  static const MariaDbClient& get();
};

}  // namespace korvel_util
