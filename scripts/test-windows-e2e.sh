#!/usr/bin/env bash
echo e2e-todo
