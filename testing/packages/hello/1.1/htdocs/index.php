<?php
echo "Hello again\n";
