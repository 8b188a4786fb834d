<?php

/** @generate-function-entries */

const KORVEL_SKELETON_VERSION = UNKNOWN;

function korvel_skeleton_greet(string $name, int $times = 1): string {}

/** Throws a C++ exception inside the module, which must surface as a PHP exception. */
function korvel_skeleton_fail(string $message): never {}

/**
 * A list of words as a resource of type "_p_std__vectorT_std__string_t", which this module
 * shares with every module built by the binding run time.
 * @return resource
 */
function korvel_skeleton_words(array $words) {}

/** @param resource|object $words a resource of "_p_std__vectorT_std__string_t", of any module */
function korvel_skeleton_join(mixed $words, string $separator = ","): string {}

/**
 * A list of integers as a resource of type "_p_std__vectorT_long_t", which only this module has.
 * @return resource
 */
function korvel_skeleton_numbers(array $numbers) {}

/** The text of a resource of "_p_std__string", of any module. */
function korvel_skeleton_text(mixed $text): string {}

/** Whether the value converts to "_p_Xib__Util__SharedListT_std__string_t" (a type this module only names). */
function korvel_skeleton_is_text_list(mixed $value): bool {}

/**
 * Whether the value is a resource whose type, by the name it was registered under (by any
 * module), is "_p_Xib__Util__SharedListT_std__string_t" or casts to it.
 */
function korvel_skeleton_is_text_list_by_name(mixed $value): bool {}
