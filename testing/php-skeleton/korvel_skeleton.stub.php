<?php

/** @generate-function-entries */

const KORVEL_SKELETON_VERSION = UNKNOWN;

function korvel_skeleton_greet(string $name, int $times = 1): string {}

/** Throws a C++ exception inside the module, which must surface as a PHP exception. */
function korvel_skeleton_fail(string $message): never {}
