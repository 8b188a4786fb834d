<?php

/** @generate-function-entries */

class LockManagerConfigurator
{
}

class Lock
{
    public static function resultToString(int $result): string {}
}

class LockManagerClient
{
    public function __construct() {}

    public function unlockAll(): void {}

    public function setToken(string $token): void {}

    public function getToken(): ?string {}

    public function createToken(): ?string {}

    public function getLockQuery(array $resources, int $mode = 1): ?LockQuery {}

    public function getSizeUsedSharedMemory(): ?int {}

    public function clientsDump(bool $lock = true): ?array {}

    public function locksDump(bool $lock = true): ?array {}

    public static function memoryClear(): void {}
}

class LockQuery
{
    public function lock(string $note = ""): ?int {}

    public function tryLock(string $note = ""): ?int {}

    public function unlock(): ?int {}

    public static function typeToString(int $type): string {}
}
