<?php

/** @generate-function-entries */

function korvel_str_replace(array|string $search, array|string $replace, string $subject): string {}

function idn_toascii(string $domain): string|false {}

function idn_toutf8(string $domain): string|false {}

function set_environment_variable(string $name, string $value): void {}

function korvel_ansi_from_utf8(string $text): string {}

function korvel_utf8_from_ansi(string $text): string {}

function korvel_log_internal(string $component, string $message): bool {}

function korvel_get_system_date_time(): string {}

function korvel_get_ips(): array {}

function korvel_get_macs(): array {}

function korvel_get_os_version(): array {}

function korvel_get_hardware_info(): array {}

function korvel_get_host_os(): string {}

function korvel_get_user_cache_data(string $name): string|false {}

function korvel_set_user_cache_data(string $name, string $value): true {}

function korvel_remove_user_cache_data(string $name): true {}

/** Arguments are ignored. */
function korvel_clear_user_cache(mixed ...$ignored): true {}

/** Arguments are ignored. */
function korvel_is_64bit_platform(mixed ...$ignored): bool {}

function quote_cmd_param(string $argument): string {}

function korvel_exec(string $command, mixed &$output = null, mixed &$exitcode = null): string {}

function korvel_exec_with_response(string $command, string $stdin = "", ?string $cwd = null, mixed $env = null, int $timeout = -1): array {}

function long_task_exec(string $command, mixed &$pid = null, mixed $env = null, string $stdin = ""): ?bool {}

function korvel_long_task_exec(string $command, mixed &$pid = null, mixed $env = null, string $stdin = ""): ?bool {}

function korvel_user_exec(string $user, string $command, string $stdin = "", ?string $cwd = null, mixed $env = null, int $timeout = -1): array {}

/** @return resource|false */
function korvel_proc_open(string $command, mixed &$pipes, ?string $cwd = null, mixed $env = null) {}

/** @return resource|false */
function korvel_popen(string $command, string $mode) {}

function korvel_proc_close(mixed $process): int|false {}

function korvel_is_process_valid(int $pid): bool {}

function get_config_int(string $name): int|false {}

function get_config_string(string $name, string $default = UNKNOWN): string {}

function get_real_admin_name(): string {}

function get_root_name(): string {}

function get_virtualization(): string {}

function get_hollovar_vps_id(): int {}

function is_hollovar(): bool {}

function is_need_restart_drweb(): bool {}

/** Arguments are ignored. */
function korvel_get_autoinstaller_homedir(mixed ...$ignored): string|false {}

function korvel_is_dir(string $path): bool {}

function korvel_is_executable(string $filename): bool {}

function korvel_symlink(string $target, string $link): true {}

function korvel_unlink(string $path): null {}

function korvel_file_get_contents(string $path): string|false {}

function korvel_file_put_contents(string $path, string $data): bool {}

function korvel_filesize(string $path, bool $impersonate): int|string|false {}

/**
 * @param resource|null $context
 * @return resource|false
 */
function korvel_fopen(string $account, string $path, string $mode, $context = null) {}

function korvel_internal_file_exists(string $path): bool|string {}

function relative_path(string $from, string $to, int $fromIsDirectory = 1, int $toIsDirectory = 1): string {}

/** Arguments are not examined. */
function korvel_get_applicationhost_config_size(mixed ...$ignored): int|string|false {}

function korvel_generate_iv(int $length): string {}

function korvel_generate_symmetric_key(): true {}

function korvel_get_symmetric_key(): string {}

function korvel_symmetric_encrypt(string $text, string $key = ""): string {}

function korvel_symmetric_decrypt(string $text, string $key = ""): string {}

function korvel_get_protected_data(string $name): string {}

function korvel_set_protected_data(string $name, string $data = ""): true {}

function get_admin_password(): string {}

function set_admin_password(string $password): true {}

function korvel_is_system_admin_password(string $password): bool {}
