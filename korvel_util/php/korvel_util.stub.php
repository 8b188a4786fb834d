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
