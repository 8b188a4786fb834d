/* This is a generated file, edit the .stub.php file instead. */

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_skeleton_greet, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, times, IS_LONG, 0, "1")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_skeleton_fail, 0, 1, IS_NEVER, 0)
	ZEND_ARG_TYPE_INFO(0, message, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_korvel_skeleton_words, 0, 0, 1)
	ZEND_ARG_TYPE_INFO(0, words, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_skeleton_join, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, words, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, separator, IS_STRING, 0, "\",\"")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_korvel_skeleton_numbers, 0, 0, 1)
	ZEND_ARG_TYPE_INFO(0, numbers, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_skeleton_text, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, text, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_skeleton_is_text_list, 0, 1, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, value, IS_MIXED, 0)
ZEND_END_ARG_INFO()

#define arginfo_korvel_skeleton_is_text_list_by_name arginfo_korvel_skeleton_is_text_list


ZEND_FUNCTION(korvel_skeleton_greet);
/* Declared with return type never, so its body has to end with an exception pending. */
ZEND_FUNCTION(korvel_skeleton_fail);
/* Its argument info gives no return type because PHP has no type declaration for resources. */
ZEND_FUNCTION(korvel_skeleton_words);
/* The list is declared mixed for the same reason, so the body checks its type. The default
   separator in the argument info serves reflection; the body sets its own comma, and the two must
   agree. */
ZEND_FUNCTION(korvel_skeleton_join);
ZEND_FUNCTION(korvel_skeleton_numbers);
ZEND_FUNCTION(korvel_skeleton_text);
ZEND_FUNCTION(korvel_skeleton_is_text_list);
/* Shares the argument info of the function above through a macro, so a change to one signature
   changes both. */
ZEND_FUNCTION(korvel_skeleton_is_text_list_by_name);


/* The module entry hands this table to PHP, which reads it up to the ZEND_FE_END terminator. Being
   static, it belongs to the one source file that includes this header. */
static const zend_function_entry ext_functions[] = {
	ZEND_FE(korvel_skeleton_greet, arginfo_korvel_skeleton_greet)
	ZEND_FE(korvel_skeleton_fail, arginfo_korvel_skeleton_fail)
	ZEND_FE(korvel_skeleton_words, arginfo_korvel_skeleton_words)
	ZEND_FE(korvel_skeleton_join, arginfo_korvel_skeleton_join)
	ZEND_FE(korvel_skeleton_numbers, arginfo_korvel_skeleton_numbers)
	ZEND_FE(korvel_skeleton_text, arginfo_korvel_skeleton_text)
	ZEND_FE(korvel_skeleton_is_text_list, arginfo_korvel_skeleton_is_text_list)
	ZEND_FE(korvel_skeleton_is_text_list_by_name, arginfo_korvel_skeleton_is_text_list_by_name)
	ZEND_FE_END
};
