--TEST--
korvel_util: the information page, the version and the function list
--EXTENSIONS--
korvel_util
--FILE--
<?php
ob_start();
phpinfo(INFO_MODULES);
$info = ob_get_clean();
// Text on the CLI, HTML on the embed host: one header row, and no INI rows.
var_dump(preg_match('~korvel_util support(</th><th>| => )enabled~', $info) === 1);
var_dump(substr_count($info, 'korvel_util.'));
echo phpversion('korvel_util'), "\n";
$functions = get_extension_funcs('korvel_util');
sort($functions);
echo implode("\n", $functions), "\n";
?>
--EXPECT--
bool(true)
int(0)
1.1-dev
get_admin_password
get_config_int
get_config_string
get_hollovar_vps_id
get_real_admin_name
get_root_name
get_virtualization
idn_toascii
idn_toutf8
is_hollovar
is_need_restart_drweb
korvel_ansi_from_utf8
korvel_clear_user_cache
korvel_exec
korvel_exec_with_response
korvel_file_get_contents
korvel_file_put_contents
korvel_filesize
korvel_fopen
korvel_generate_iv
korvel_generate_symmetric_key
korvel_get_applicationhost_config_size
korvel_get_autoinstaller_homedir
korvel_get_hardware_info
korvel_get_host_os
korvel_get_ips
korvel_get_macs
korvel_get_os_version
korvel_get_protected_data
korvel_get_symmetric_key
korvel_get_system_date_time
korvel_get_user_cache_data
korvel_internal_file_exists
korvel_is_64bit_platform
korvel_is_dir
korvel_is_executable
korvel_is_process_valid
korvel_is_system_admin_password
korvel_log_internal
korvel_long_task_exec
korvel_popen
korvel_proc_close
korvel_proc_open
korvel_remove_user_cache_data
korvel_set_protected_data
korvel_set_user_cache_data
korvel_str_replace
korvel_symlink
korvel_symmetric_decrypt
korvel_symmetric_encrypt
korvel_unlink
korvel_user_exec
korvel_utf8_from_ansi
long_task_exec
posix_uname
quote_cmd_param
relative_path
set_admin_password
set_environment_variable
