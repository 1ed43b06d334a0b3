# The persistence tests' settings classes (persist_classes.h) are Q_OBJECT classes.
set_target_properties(test_foundation PROPERTIES AUTOMOC ON)
