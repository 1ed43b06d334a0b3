// Loopback servers of the report tests (python3 scripts of tests/data); the test CA is test_ca.h's.
#pragma once
#include "py_server.h"
#include "test_ca.h"
#include "test_util.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

