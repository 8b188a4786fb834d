/* This is a generated file, edit the .stub.php file instead. */

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_skeleton_greet, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, times, IS_LONG, 0, "1")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_korvel_skeleton_fail, 0, 1, IS_NEVER, 0)
	ZEND_ARG_TYPE_INFO(0, message, IS_STRING, 0)
ZEND_END_ARG_INFO()


ZEND_FUNCTION(korvel_skeleton_greet);
ZEND_FUNCTION(korvel_skeleton_fail);


static const zend_function_entry ext_functions[] = {
	ZEND_FE(korvel_skeleton_greet, arginfo_korvel_skeleton_greet)
	ZEND_FE(korvel_skeleton_fail, arginfo_korvel_skeleton_fail)
	ZEND_FE_END
};
