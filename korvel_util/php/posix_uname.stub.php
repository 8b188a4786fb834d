<?php

/**
 * Registered at module start only when no other extension (ext/posix) has a posix_uname.
 * @generate-function-entries
 */

function posix_uname(): array {}
