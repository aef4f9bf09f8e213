-- The two tables of the recall cycle, and a few pending look-up requests (STATUS_CONSISTENCIA
-- NULL means pending).
create table INT_CHAMADA_RECALL (ID integer, NUMERO_DN varchar(20), CHAVE_ACESSO varchar(80),
  NUM_OPCAO integer, CHASSI varchar(40), STATUS_CONSISTENCIA varchar(10));
create table INT_RECALL_VEICULO (CHASSI varchar(40), CAMPANHA varchar(80),
  DESCR_CAMPANHA varchar(400), STATUS varchar(4));
insert into INT_CHAMADA_RECALL values (1, '1234', 'CHAVE-DEMO', 7, '9BWZZZ377VT004251', null);
insert into INT_CHAMADA_RECALL values (2, '1234', 'CHAVE-DEMO', 7, '9BWZZZ377VT004252', null);
insert into INT_CHAMADA_RECALL values (3, '5678', 'CHAVE-DEMO', 7, '9BWZZZ377VT004253', null);
commit;
