/* This is a generated file, edit the .stub.php file instead.
 * Stub hash: 12d7c46dca66d9f47d1e57f67e58566298dfa3af */

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_str_replace, 0, 3, IS_STRING, 0)
	ZEND_ARG_TYPE_MASK(0, search, MAY_BE_ARRAY|MAY_BE_STRING, NULL)
	ZEND_ARG_TYPE_MASK(0, replace, MAY_BE_ARRAY|MAY_BE_STRING, NULL)
	ZEND_ARG_TYPE_INFO(0, subject, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_idn_toascii, 0, 1, MAY_BE_STRING|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, domain, IS_STRING, 0)
ZEND_END_ARG_INFO()

#define arginfo_idn_toutf8 arginfo_idn_toascii

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_set_environment_variable, 0, 2, IS_VOID, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, value, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_ansi_from_utf8, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, text, IS_STRING, 0)
ZEND_END_ARG_INFO()

#define arginfo_korvel_utf8_from_ansi arginfo_korvel_ansi_from_utf8

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_log_internal, 0, 2, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, component, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, message, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_get_system_date_time, 0, 0, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_get_ips, 0, 0, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

#define arginfo_korvel_get_macs arginfo_korvel_get_ips

#define arginfo_korvel_get_os_version arginfo_korvel_get_ips

#define arginfo_korvel_get_hardware_info arginfo_korvel_get_ips

#define arginfo_korvel_get_host_os arginfo_korvel_get_system_date_time

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_korvel_get_user_cache_data, 0, 1, MAY_BE_STRING|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_set_user_cache_data, 0, 2, IS_TRUE, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, value, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_remove_user_cache_data, 0, 1, IS_TRUE, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_clear_user_cache, 0, 0, IS_TRUE, 0)
	ZEND_ARG_VARIADIC_TYPE_INFO(0, ignored, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_is_64bit_platform, 0, 0, _IS_BOOL, 0)
	ZEND_ARG_VARIADIC_TYPE_INFO(0, ignored, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_quote_cmd_param, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, argument, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_exec, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, command, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(1, output, IS_MIXED, 0, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(1, exitcode, IS_MIXED, 0, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_exec_with_response, 0, 1, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(0, command, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, stdin, IS_STRING, 0, "\"\"")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, cwd, IS_STRING, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, env, IS_MIXED, 0, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, timeout, IS_LONG, 0, "-1")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_long_task_exec, 0, 1, _IS_BOOL, 1)
	ZEND_ARG_TYPE_INFO(0, command, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(1, pid, IS_MIXED, 0, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, env, IS_MIXED, 0, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, stdin, IS_STRING, 0, "\"\"")
ZEND_END_ARG_INFO()

#define arginfo_korvel_long_task_exec arginfo_long_task_exec

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_user_exec, 0, 2, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(0, user, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, command, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, stdin, IS_STRING, 0, "\"\"")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, cwd, IS_STRING, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, env, IS_MIXED, 0, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, timeout, IS_LONG, 0, "-1")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_korvel_proc_open, 0, 0, 2)
	ZEND_ARG_TYPE_INFO(0, command, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(1, pipes, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, cwd, IS_STRING, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, env, IS_MIXED, 0, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_korvel_popen, 0, 0, 2)
	ZEND_ARG_TYPE_INFO(0, command, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, mode, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_korvel_proc_close, 0, 1, MAY_BE_LONG|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, process, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_is_process_valid, 0, 1, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, pid, IS_LONG, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_get_config_int, 0, 1, MAY_BE_LONG|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_get_config_string, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, default, IS_STRING, 0)
ZEND_END_ARG_INFO()

#define arginfo_get_real_admin_name arginfo_korvel_get_system_date_time

#define arginfo_get_root_name arginfo_korvel_get_system_date_time

#define arginfo_get_virtualization arginfo_korvel_get_system_date_time

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_get_hollovar_vps_id, 0, 0, IS_LONG, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_is_hollovar, 0, 0, _IS_BOOL, 0)
ZEND_END_ARG_INFO()

#define arginfo_is_need_restart_drweb arginfo_is_hollovar

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_korvel_get_autoinstaller_homedir, 0, 0, MAY_BE_STRING|MAY_BE_FALSE)
	ZEND_ARG_VARIADIC_TYPE_INFO(0, ignored, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_is_dir, 0, 1, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, path, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_is_executable, 0, 1, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, filename, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_symlink, 0, 2, IS_TRUE, 0)
	ZEND_ARG_TYPE_INFO(0, target, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, link, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_unlink, 0, 1, IS_NULL, 1)
	ZEND_ARG_TYPE_INFO(0, path, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_korvel_file_get_contents, 0, 1, MAY_BE_STRING|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, path, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_file_put_contents, 0, 2, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, path, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, data, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_korvel_filesize, 0, 2, MAY_BE_LONG|MAY_BE_STRING|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, path, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, impersonate, _IS_BOOL, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_korvel_fopen, 0, 0, 3)
	ZEND_ARG_TYPE_INFO(0, account, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, path, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, mode, IS_STRING, 0)
	ZEND_ARG_INFO_WITH_DEFAULT_VALUE(0, context, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_korvel_internal_file_exists, 0, 1, MAY_BE_BOOL|MAY_BE_STRING)
	ZEND_ARG_TYPE_INFO(0, path, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_relative_path, 0, 2, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, from, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, to, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, fromIsDirectory, IS_LONG, 0, "1")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, toIsDirectory, IS_LONG, 0, "1")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_korvel_get_applicationhost_config_size, 0, 0, MAY_BE_LONG|MAY_BE_STRING|MAY_BE_FALSE)
	ZEND_ARG_VARIADIC_TYPE_INFO(0, ignored, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_generate_iv, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, length, IS_LONG, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_generate_symmetric_key, 0, 0, IS_TRUE, 0)
ZEND_END_ARG_INFO()

#define arginfo_korvel_get_symmetric_key arginfo_korvel_get_system_date_time

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_symmetric_encrypt, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, text, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, key, IS_STRING, 0, "\"\"")
ZEND_END_ARG_INFO()

#define arginfo_korvel_symmetric_decrypt arginfo_korvel_symmetric_encrypt

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_get_protected_data, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_set_protected_data, 0, 1, IS_TRUE, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, data, IS_STRING, 0, "\"\"")
ZEND_END_ARG_INFO()

#define arginfo_get_admin_password arginfo_korvel_get_system_date_time

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_set_admin_password, 0, 1, IS_TRUE, 0)
	ZEND_ARG_TYPE_INFO(0, password, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_is_system_admin_password, 0, 1, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, password, IS_STRING, 0)
ZEND_END_ARG_INFO()


ZEND_FUNCTION(korvel_str_replace);
/* May return false as well as a string: a failed conversion is logged and raised as a warning, not
   thrown, so callers have to test the result. */
ZEND_FUNCTION(idn_toascii);
/* Its arginfo is a #define for that of idn_toascii, so a change to one signature changes both. */
ZEND_FUNCTION(idn_toutf8);
/* Declared void, so a PHP caller gets no result to test. Both the name and the value are required. */
ZEND_FUNCTION(set_environment_variable);
/* The return type leaves out false because a failed conversion throws. An empty text comes back as
   an empty string without being converted. */
ZEND_FUNCTION(korvel_ansi_from_utf8);
/* Shares its arginfo with the opposite conversion, so both show the parameter name text to callers
   that use named arguments. */
ZEND_FUNCTION(korvel_utf8_from_ansi);
/* A failed write gives a warning and false, while an empty component throws, so a false result
   concerns the log file and not the arguments. */
ZEND_FUNCTION(korvel_log_internal);
/* This arginfo, no parameters and a string result, is reused through #define by
   korvel_get_host_os, get_real_admin_name, get_root_name, get_virtualization,
   korvel_get_symmetric_key and get_admin_password. A parameter added here would appear on them
   too. */
ZEND_FUNCTION(korvel_get_system_date_time);
/* The arginfo declares an array without parameters and also serves korvel_get_macs,
   korvel_get_os_version and korvel_get_hardware_info. If one of them needs another signature, it
   must first get an arginfo of its own. */
ZEND_FUNCTION(korvel_get_ips);
ZEND_FUNCTION(korvel_get_macs);
/* Declared to return an array, not a version string, so it cannot be echoed or compared as text
   directly. */
ZEND_FUNCTION(korvel_get_os_version);
ZEND_FUNCTION(korvel_get_hardware_info);
/* Declared as a string, unlike the array getters just above, because it borrows the arginfo of
   korvel_get_system_date_time. */
ZEND_FUNCTION(korvel_get_host_os);
/* The false in the return type stands for a name that is not in the cache. Failures and an empty
   name throw instead. */
ZEND_FUNCTION(korvel_get_user_cache_data);
/* Declared as true and not bool: each failure path throws, so there is no false to return. The
   value is required even when it is empty. */
ZEND_FUNCTION(korvel_set_user_cache_data);
/* Returns true on the same terms as the setter, so the result carries no information beyond the
   absence of an exception. */
ZEND_FUNCTION(korvel_remove_user_cache_data);
/* The variadic parameter named ignored tells reflection that surplus arguments are accepted. It
   has to stay as long as the body accepts them, or the declared and the real signature part ways. */
ZEND_FUNCTION(korvel_clear_user_cache);
/* Takes the same ignored variadic as korvel_clear_user_cache, with zero required arguments. */
ZEND_FUNCTION(korvel_is_64bit_platform);
/* Handles one argument per call and returns a string, so a command with several arguments needs
   one call for each. */
ZEND_FUNCTION(quote_cmd_param);
/* The leading 1 on output and exitcode makes the engine pass them by reference, so a caller must
   supply variables and not literals. Both are optional, and korvel_exec($command) alone is valid. */
ZEND_FUNCTION(korvel_exec);
/* Hands its results back in one array, where korvel_exec uses reference parameters. Only command
   is required, and cwd accepts null as well as a string. The declared timeout default is -1. */
ZEND_FUNCTION(korvel_exec_with_response);
/* The result is a nullable bool, so null and false are distinct and need === to be told apart.
   Here stdin is the fourth parameter, after pid and env, while in korvel_exec_with_response it is
   the second. */
ZEND_FUNCTION(long_task_exec);
/* Uses the arginfo of long_task_exec, so pid is a reference here as well and the two stay
   interchangeable in their arguments. */
ZEND_FUNCTION(korvel_long_task_exec);
/* The user comes first, which moves the other parameters of korvel_exec_with_response one place to
   the right: stdin is third here and timeout sixth. */
ZEND_FUNCTION(korvel_user_exec);
/* The arginfo declares no return type, so reflection reports none. Although pipes is passed by
   reference, it is required, and a call with the command alone has too few arguments. */
ZEND_FUNCTION(korvel_proc_open);
/* Both command and mode are required, and as with korvel_proc_open no return type is declared. */
ZEND_FUNCTION(korvel_popen);
/* The process is declared mixed, so the signature itself does not restrict what may be passed. The
   result is an int or false, and an int of 0 is falsy too, so compare with ===. */
ZEND_FUNCTION(korvel_proc_close);
/* Takes the pid as an int, whereas korvel_proc_close takes a mixed process value. */
ZEND_FUNCTION(korvel_is_process_valid);
/* A configured 0 and a false result look alike in a loose test, so callers need === false. There
   is no default parameter to fall back on. */
ZEND_FUNCTION(get_config_int);
/* The second parameter, default, is required. The return type is string alone, so the signature
   offers no false, unlike get_config_int. */
ZEND_FUNCTION(get_config_string);
ZEND_FUNCTION(get_real_admin_name);
ZEND_FUNCTION(get_root_name);
ZEND_FUNCTION(get_virtualization);
/* Declared as a plain int, so the signature has no separate value such as false or null for a
   missing id. */
ZEND_FUNCTION(get_hollovar_vps_id);
/* Its arginfo, no parameters and a bool, is also used by is_need_restart_drweb. */
ZEND_FUNCTION(is_hollovar);
ZEND_FUNCTION(is_need_restart_drweb);
/* Surplus arguments are accepted through the ignored variadic, and the result may be false in
   place of a path. */
ZEND_FUNCTION(korvel_get_autoinstaller_homedir);
ZEND_FUNCTION(korvel_is_dir);
ZEND_FUNCTION(korvel_is_executable);
/* The order is target first, then link, as in PHP's own symlink. The declared result is true, so a
   caller has no false to test for. */
ZEND_FUNCTION(korvel_symlink);
/* The declared result is null, unlike the bool of PHP's unlink. A test such as if
   (korvel_unlink($path)) would therefore not take its branch even when the call succeeds. */
ZEND_FUNCTION(korvel_unlink);
/* An empty string is falsy just like false, so an empty file and a false result can only be told
   apart with ===. */
ZEND_FUNCTION(korvel_file_get_contents);
/* Returns a bool and not the number of bytes, so code moved over from PHP's file_put_contents must
   not use the result as a length. */
ZEND_FUNCTION(korvel_file_put_contents);
/* The size may arrive as an int or as a string, so a caller checking with is_int would miss the
   second form. The impersonate flag has no default and must be given. */
ZEND_FUNCTION(korvel_filesize);
/* The account precedes the path and mode, so the arguments do not line up with PHP's fopen. The
   fourth one, context, is optional and carries no type. */
ZEND_FUNCTION(korvel_fopen);
/* The result can be a string as well as a bool, and a string other than "" or "0" is truthy. A
   plain if therefore treats it as true; use === true to exclude it. */
ZEND_FUNCTION(korvel_internal_file_exists);
/* Both directory flags are declared as int with a default of 1, so leaving them out treats from
   and to as directories. Pass 0 for a path that names a file. */
ZEND_FUNCTION(relative_path);
/* Has the same int, string or false result as korvel_filesize, but takes no path and ignores its
   arguments. */
ZEND_FUNCTION(korvel_get_applicationhost_config_size);
/* The length is required and declared as int, and the result is a PHP string. */
ZEND_FUNCTION(korvel_generate_iv);
/* Returns true and not the key; korvel_get_symmetric_key is the function declared to return a
   string. */
ZEND_FUNCTION(korvel_generate_symmetric_key);
ZEND_FUNCTION(korvel_get_symmetric_key);
/* The key is optional, so a call may pass the text alone. */
ZEND_FUNCTION(korvel_symmetric_encrypt);
/* Takes its arginfo from korvel_symmetric_encrypt, which keeps the parameter order of the pair
   identical. */
ZEND_FUNCTION(korvel_symmetric_decrypt);
/* Declared as string only, so the signature gives a caller no false to check, in contrast to
   korvel_get_user_cache_data. */
ZEND_FUNCTION(korvel_get_protected_data);
/* Only the name is required; data may be left out, which the user cache setter does not allow for
   its value. */
ZEND_FUNCTION(korvel_set_protected_data);
ZEND_FUNCTION(get_admin_password);
/* The result is declared as true, so a false from this function would break its own signature. */
ZEND_FUNCTION(set_admin_password);
/* Declared as a full bool, so here false is a regular answer that callers must handle. */
ZEND_FUNCTION(korvel_is_system_admin_password);


/* Pairs each PHP name with its implementation and arginfo; korvel_util_module_entry hands the
   table to the engine when the module loads. The engine reads entries up to ZEND_FE_END, so that
   terminator must stay last. Each entry refers to the function's C symbol, so a listed function
   needs a definition somewhere in the module. The table is static, and posix_uname_arginfo.h
   defines one of the same name, so a single source file cannot include both headers. posix_uname
   is absent here because start-up registers it separately, and only when the name is free. */
static const zend_function_entry ext_functions[] = {
	ZEND_FE(korvel_str_replace, arginfo_korvel_str_replace)
	ZEND_FE(idn_toascii, arginfo_idn_toascii)
	ZEND_FE(idn_toutf8, arginfo_idn_toutf8)
	ZEND_FE(set_environment_variable, arginfo_set_environment_variable)
	ZEND_FE(korvel_ansi_from_utf8, arginfo_korvel_ansi_from_utf8)
	ZEND_FE(korvel_utf8_from_ansi, arginfo_korvel_utf8_from_ansi)
	ZEND_FE(korvel_log_internal, arginfo_korvel_log_internal)
	ZEND_FE(korvel_get_system_date_time, arginfo_korvel_get_system_date_time)
	ZEND_FE(korvel_get_ips, arginfo_korvel_get_ips)
	ZEND_FE(korvel_get_macs, arginfo_korvel_get_macs)
	ZEND_FE(korvel_get_os_version, arginfo_korvel_get_os_version)
	ZEND_FE(korvel_get_hardware_info, arginfo_korvel_get_hardware_info)
	ZEND_FE(korvel_get_host_os, arginfo_korvel_get_host_os)
	ZEND_FE(korvel_get_user_cache_data, arginfo_korvel_get_user_cache_data)
	ZEND_FE(korvel_set_user_cache_data, arginfo_korvel_set_user_cache_data)
	ZEND_FE(korvel_remove_user_cache_data, arginfo_korvel_remove_user_cache_data)
	ZEND_FE(korvel_clear_user_cache, arginfo_korvel_clear_user_cache)
	ZEND_FE(korvel_is_64bit_platform, arginfo_korvel_is_64bit_platform)
	ZEND_FE(quote_cmd_param, arginfo_quote_cmd_param)
	ZEND_FE(korvel_exec, arginfo_korvel_exec)
	ZEND_FE(korvel_exec_with_response, arginfo_korvel_exec_with_response)
	ZEND_FE(long_task_exec, arginfo_long_task_exec)
	ZEND_FE(korvel_long_task_exec, arginfo_korvel_long_task_exec)
	ZEND_FE(korvel_user_exec, arginfo_korvel_user_exec)
	ZEND_FE(korvel_proc_open, arginfo_korvel_proc_open)
	ZEND_FE(korvel_popen, arginfo_korvel_popen)
	ZEND_FE(korvel_proc_close, arginfo_korvel_proc_close)
	ZEND_FE(korvel_is_process_valid, arginfo_korvel_is_process_valid)
	ZEND_FE(get_config_int, arginfo_get_config_int)
	ZEND_FE(get_config_string, arginfo_get_config_string)
	ZEND_FE(get_real_admin_name, arginfo_get_real_admin_name)
	ZEND_FE(get_root_name, arginfo_get_root_name)
	ZEND_FE(get_virtualization, arginfo_get_virtualization)
	ZEND_FE(get_hollovar_vps_id, arginfo_get_hollovar_vps_id)
	ZEND_FE(is_hollovar, arginfo_is_hollovar)
	ZEND_FE(is_need_restart_drweb, arginfo_is_need_restart_drweb)
	ZEND_FE(korvel_get_autoinstaller_homedir, arginfo_korvel_get_autoinstaller_homedir)
	ZEND_FE(korvel_is_dir, arginfo_korvel_is_dir)
	ZEND_FE(korvel_is_executable, arginfo_korvel_is_executable)
	ZEND_FE(korvel_symlink, arginfo_korvel_symlink)
	ZEND_FE(korvel_unlink, arginfo_korvel_unlink)
	ZEND_FE(korvel_file_get_contents, arginfo_korvel_file_get_contents)
	ZEND_FE(korvel_file_put_contents, arginfo_korvel_file_put_contents)
	ZEND_FE(korvel_filesize, arginfo_korvel_filesize)
	ZEND_FE(korvel_fopen, arginfo_korvel_fopen)
	ZEND_FE(korvel_internal_file_exists, arginfo_korvel_internal_file_exists)
	ZEND_FE(relative_path, arginfo_relative_path)
	ZEND_FE(korvel_get_applicationhost_config_size, arginfo_korvel_get_applicationhost_config_size)
	ZEND_FE(korvel_generate_iv, arginfo_korvel_generate_iv)
	ZEND_FE(korvel_generate_symmetric_key, arginfo_korvel_generate_symmetric_key)
	ZEND_FE(korvel_get_symmetric_key, arginfo_korvel_get_symmetric_key)
	ZEND_FE(korvel_symmetric_encrypt, arginfo_korvel_symmetric_encrypt)
	ZEND_FE(korvel_symmetric_decrypt, arginfo_korvel_symmetric_decrypt)
	ZEND_FE(korvel_get_protected_data, arginfo_korvel_get_protected_data)
	ZEND_FE(korvel_set_protected_data, arginfo_korvel_set_protected_data)
	ZEND_FE(get_admin_password, arginfo_get_admin_password)
	ZEND_FE(set_admin_password, arginfo_set_admin_password)
	ZEND_FE(korvel_is_system_admin_password, arginfo_korvel_is_system_admin_password)
	ZEND_FE_END
};
