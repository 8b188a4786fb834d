// LATCHD_HOT marks the functions that a lock and its release run through, from the PHP method
// down to the record: the compiler puts them together in the text (.text.hot), a few pages
// instead of a score of them spread over the module. A woken waiter and its releaser run them
// cold, after a sleep, where every page touched costs a miss of its own.
#pragma once

#define LATCHD_HOT __attribute__((hot))
