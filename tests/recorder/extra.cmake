# The test that keeps every core busy itself runs alone: a neighbouring real-time test would
# starve, and it would be measured on a machine busier than it makes it.
set(CV_SERIAL_TESTS "RecorderTest.TakesHoldTheTimeRecordedUnderLoad")
