# The loop variable of the foreach call in run_tasks().
utils::globalVariables("k")
