/* This is a generated file, edit the .stub.php file instead.
 * Stub hash: 5221285bfcc93ba7368b80c316aa50dd79e24aa6 */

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


ZEND_FUNCTION(korvel_str_replace);
ZEND_FUNCTION(idn_toascii);
ZEND_FUNCTION(idn_toutf8);
ZEND_FUNCTION(set_environment_variable);
ZEND_FUNCTION(korvel_ansi_from_utf8);
ZEND_FUNCTION(korvel_utf8_from_ansi);
ZEND_FUNCTION(korvel_log_internal);
ZEND_FUNCTION(korvel_get_system_date_time);
ZEND_FUNCTION(korvel_get_ips);
ZEND_FUNCTION(korvel_get_macs);
ZEND_FUNCTION(korvel_get_os_version);
ZEND_FUNCTION(korvel_get_hardware_info);
ZEND_FUNCTION(korvel_get_host_os);
ZEND_FUNCTION(korvel_get_user_cache_data);
ZEND_FUNCTION(korvel_set_user_cache_data);
ZEND_FUNCTION(korvel_remove_user_cache_data);
ZEND_FUNCTION(korvel_clear_user_cache);
ZEND_FUNCTION(korvel_is_64bit_platform);
ZEND_FUNCTION(quote_cmd_param);
ZEND_FUNCTION(korvel_exec);
ZEND_FUNCTION(korvel_exec_with_response);
ZEND_FUNCTION(long_task_exec);
ZEND_FUNCTION(korvel_long_task_exec);
ZEND_FUNCTION(korvel_user_exec);
ZEND_FUNCTION(korvel_proc_open);
ZEND_FUNCTION(korvel_popen);
ZEND_FUNCTION(korvel_proc_close);
ZEND_FUNCTION(korvel_is_process_valid);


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
	ZEND_FE_END
};
